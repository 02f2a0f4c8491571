// Reading a manifest: the server's reply, and the local copy for its version.
// The readers pull from a JsonCursor, which may read from any ByteSource as
// the bytes arrive, so a list of any length is never held as text and a
// caller can see every byte the reader takes (to hash it, say) on its way.
#pragma once

#include <string_view>

#include "base/error.h"
#include "json/json_cursor.h"
#include "release/document_stamp.h"
#include "release/manifest.h"

namespace lumo {

// Reads the first JSON value of a server reply; whatever follows it is not
// looked at. An empty body fails with the reader's end-of-input error; a body
// that is just null gives an empty manifest. Neither the path rule nor the
// emptiness test is applied here.
Result<manifest> parseManifestReply(std::string_view bytes);
// The same as the reply arrives; in is left after the value. With stamp given,
// the document's stamp (release/document_stamp.h) is read into it on the way,
// and a stamp key of the wrong type or form fails the reading; without it
// those keys are passed over like any other unknown key.
Result<manifest> parseManifestReply(JsonCursor& in, DocumentStamp* stamp = nullptr);
// The version and entry of a local copy, read without keeping the file list:
// its files are left empty. The whole text must be one manifest (anything but
// white space after the value is an error) whose paths, the entry's included,
// all pass the path rule; the first breach is the error.
Result<manifest> parseCopyHead(std::string_view bytes);
Result<manifest> parseCopyHead(JsonCursor& in);

}  // namespace lumo
