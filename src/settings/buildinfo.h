// What the build says about the program: its version (also the one the update check
// compares) and the maker's addresses. Set as CMake cache variables.
#pragma once

#include <QString>

namespace buildinfo {

QString Version(); // e.g. "1.0.0"
QString SupportEmail(); // the support address, without "mailto:"
QString HomePage(); // https address of the maker's home page
QString ProductPage(); // https address of the product's page

} // namespace buildinfo
