// The update server's addresses under its base address, written once: the
// launcher asks for them (endpointURL appends one to the base address) and the
// publishing tool lays its tree out by them, each address a path below its
// output folder, so any web server that serves the tree as files answers them.
#pragma once

#include <string>
#include <string_view>

#include "base/product_names.h"

namespace lumo {

// The folder every address lies in.
inline constexpr std::string_view kServerFolder = "/get/";

// The release's manifest.
inline constexpr std::string_view kManifestAddress = "/get/manifest.json";
// A release file: this followed by its path as the manifest lists it.
inline constexpr std::string_view kFilesAddress = "/get/files/";
// The version document, which names the launcher build the server publishes.
inline constexpr std::string_view kVersionAddress = "/get/version";
// A signed document's signature file: the document's address followed by this.
inline constexpr std::string_view kSignatureSuffix = ".sig";

// The launcher build the version document names: kSetupName in the folder.
inline std::string setupAddress() { return std::string(kServerFolder) + kSetupName; }
// The signature file of the document at this address.
inline std::string signatureAddress(std::string_view document) {
  return std::string(document) + std::string(kSignatureSuffix);
}

// An address as a path below the tree's folder: "manifest.json", "files/".
constexpr std::string_view inServerFolder(std::string_view address) {
  return address.substr(kServerFolder.size());
}

static_assert(kManifestAddress.starts_with(kServerFolder));
static_assert(kFilesAddress.starts_with(kServerFolder) && kFilesAddress.ends_with("/"));
static_assert(kVersionAddress.starts_with(kServerFolder));

}  // namespace lumo
