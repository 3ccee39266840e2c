#include "platform/portal/event_sound.h"

#include <canberra.h>

namespace platform::portal {

bool PlayInformationSound() {
    // One context for the process, made at the first sound (it connects to the sound server).
    static ca_context* context = [] {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Tapwright", CA_PROP_APPLICATION_ID,
                                "example.norvane.Tapwright", nullptr);
        return c;
    }();
    if (!context)
        return false;
    return ca_context_play(context, 0, CA_PROP_EVENT_ID, "dialog-information",
                           CA_PROP_EVENT_DESCRIPTION, "Tapwright hotkey", nullptr) == CA_SUCCESS;
}

}  // namespace platform::portal
