#include "resources/image_resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function where it is used, so it must be used at
// global scope, not inside the namespace.
static void registerPravikImages() {
    Q_INIT_RESOURCE(resources);
}

namespace pravik::ui {

void ensureImageResources() {
    static const bool kRegistered = [] {
        registerPravikImages();
        return true;
    }();
    (void)kRegistered;
}

}  // namespace pravik::ui
