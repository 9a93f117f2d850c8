/*
 * Turns the build-time macros for the version and the maker's addresses into QStrings, one
 * function per macro.
 */
#include "buildinfo.h"

namespace buildinfo {

QString Version()
{
    return QStringLiteral(TRELVANE_BUILD_VERSION);
}

QString SupportEmail()
{
    return QStringLiteral(TRELVANE_SUPPORT_EMAIL);
}

QString HomePage()
{
    return QStringLiteral(TRELVANE_HOME_PAGE);
}

QString ProductPage()
{
    return QStringLiteral(TRELVANE_PRODUCT_PAGE);
}

} // namespace buildinfo
