// Every case of the screen test program starts from what a fresh process has.
#include "ScreenCaseIsolation.h"

namespace {
const bool kInstalled = InstallScreenCaseIsolation();
}
