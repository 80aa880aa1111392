#pragma once

namespace vedurix {

// The user asks to be signed out.
struct AuthenticationLogoutRequested {};

} // namespace vedurix
