// The resource that carries a build's release keys: read by the C++ code and
// by the resource script the build writes from LUMO_RELEASE_KEYS, so it holds
// nothing but the preprocessor's number.
#pragma once

// An RCDATA resource: each key as the 64 bytes X || Y of its P-256 point.
#define LUMO_RELEASE_KEYS_RESOURCE 101
