// The standard descriptors, always open: a program started with one of them closed (`<&-`)
// would otherwise give that number to the next file it opens, and its log lines or its reads
// would reach that file.
#pragma once

namespace loader {

// Opens /dev/null in place of each of descriptors 0, 1 and 2 that is closed. Call first in main.
void open_missing_standard_streams();

}  // namespace loader
