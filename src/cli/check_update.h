// trelvane-cli --check-update: the program's update check without a window. Prints the
// manifest's message and the planned downloads, or why there is nothing to do; downloads
// nothing. Returns 0 when the check ran and the manifest is acceptable, 1 otherwise.
#pragma once

int CheckUpdate();
