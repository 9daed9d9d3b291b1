// Every case of the application test program starts from what a fresh process has.
#include "../screens/ScreenCaseIsolation.h"

namespace {
const bool kInstalled = InstallScreenCaseIsolation();
}
