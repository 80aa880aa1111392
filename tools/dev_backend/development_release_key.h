#pragma once

// DEVELOPMENT ONLY. The private half of the development release-signing key
// pair, so that the local stand-in backend can offer a signed release of a
// harmless stand-in installer. It is compiled into vedurix_dev_backend and
// nothing else. Its public half is the default of VEDURIX_RELEASE_PUBLIC_KEYS,
// which only a development build keeps: a shipped build sets the maker's key.
namespace vedurix::development {

inline constexpr const char *developmentReleasePublicKey =
    "BPi2zz5oB6+jb4j0L/QP4fngNL/I7XLLUJe/pKSsc9uXPVlCitPtncxNpVIcPloZpOS9MNOKFExp3+6ol/alwBI=";

inline constexpr const char *developmentReleasePrivateKeyPem = "-----BEGIN EC PRIVATE KEY-----\n"
                                                              "MHcCAQEEIP/yADqcuKg2VflnHY8+5S0uuZoO1uTJfMTeteGDQJxHoAoGCCqGSM49\n"
                                                              "AwEHoUQDQgAE+LbPPmgHr6NviPQv9A/h+eA0v8jtcstQl7+kpKxz25c9WUKK0+2d\n"
                                                              "zE2lUhw+Whmk5L0w04oUTGnf7qiX9qXAEg==\n"
                                                              "-----END EC PRIVATE KEY-----\n";

} // namespace vedurix::development
