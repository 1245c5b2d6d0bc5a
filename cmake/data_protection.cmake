# The per-user data protection key in the desktop keyring (Secret Service) through libsecret.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(wexo_core PRIVATE PkgConfig::LIBSECRET)
