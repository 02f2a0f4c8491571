// What a launcher with release keys remembers of the signed documents it
// accepted: the highest sequence of each type, in "sequence.json" in the data
// folder (DataFolder::acceptedSequences), so a release older than one already accepted is never taken again,
// whatever the server serves. Written from the update run only; the run's
// lock on the data folder keeps two launchers from interleaving its reads
// and writes.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "records/data_folder.h"
#include "release/document_stamp.h"

namespace lumo {

// Holds a document whose signature verified to its stamp (acceptStamp) against
// the sequences accepted before and the machine's clock. Once it is accepted,
// and before the caller acts on it, the state file holds the larger of the
// stored and the document's sequence, written durably by a replacing rename
// and with rights for SYSTEM, Administrators and the data folder's owner only;
// an unchanged state is not written again. Fails with acceptStamp's refusal,
// or when the state file exists but cannot be read or parsed ("файл принятых
// выпусков sequence.json не прочитан: …": never taken as nothing accepted), or
// cannot be written ("… не записан: …"); a failure leaves the file as it was.
Status acceptSignedDocument(const DataFolder& folder, const DocumentStamp& stamp,
                            DocumentType wanted);
// The same at a given time (UTC seconds since 1970): the seam the tests use.
Status acceptSignedDocumentAt(const DataFolder& folder, const DocumentStamp& stamp,
                              DocumentType wanted, std::int64_t now);

}  // namespace lumo
