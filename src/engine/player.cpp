#include "internal.h"

namespace trelvane::detail {

std::unique_ptr<TFFPlayer> MakePlayer()
{
    return nullptr; // not built yet
}

} // namespace trelvane::detail
