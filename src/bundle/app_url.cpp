// The app's start address on the kvq scheme.
#include "bundle/app_url.h"

namespace bundle {

std::string app_url() { return "kvq://localhost/index.html"; }

}  // namespace bundle
