// Capped reads of the store's files (manifests, signatures, bundle files, "current") and the
// longest bundle file.
#pragma once

#include <cstddef>

#include "util/file_read.h"

namespace bundle {

// Longest bundle file the store can hold: an update download reads at most this much of
// each body, so a longer stored file was never written by the loader.
inline constexpr std::size_t MAX_BUNDLE_FILE_BYTES = 25'000'000;

}  // namespace bundle
