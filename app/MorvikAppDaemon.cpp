#include "app/MorvikApp.h"
namespace zon {
int MorvikApp::runDaemon() {
    return 0;
}
} // namespace zon
