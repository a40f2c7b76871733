// "bundle_apply": makes the pending (downloaded) bundle the running one and reloads the page.
#pragma once

#include <nlohmann/json.hpp>

#include "bundle/signature.h"
#include "bundle/state.h"
#include "loader/commands/runner.h"

namespace loader {

// Re-checks the pending version's folder, makes it the running bundle and clears `pending`
// when it still names that version. Errors: "No update waiting." and "The update failed its
// check and wasn't used." (nothing changed). `public_key_base64`: the key that signs manifests.
vex::Outcome<vex::Unit> switch_to_pending(
    bundle::BundleState& state, std::string_view public_key_base64 = bundle::manifest_public_key());

// switch_to_pending, then loads the stored bundle's start page in the window "main"
// ("no window", or the shell's text of a failed navigation), and then closes the adapter link
// that the page being replaced held. A refused apply leaves the link open.
vex::Outcome<vex::Unit> apply_pending_bundle(shell::App& app);

// Inline body: no page arguments; null on success.
CommandResult bundle_apply(const nlohmann::json& args, shell::App& app);

}  // namespace loader
