/*
 * Selects raw key and button presses on the root window over a private X connection and leaves
 * them queued until Any() drains them. The constructor sets connection_ last, so while it is null
 * Any() returns false and the destructor has nothing to close. Once set, pressed_ stays set for
 * the object's life. Without XCB no press is reported.
 */
#include "platform/user_presses.h"

#include <cstdlib>

#ifdef QUORIL_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#endif

namespace platform {

#ifdef QUORIL_HAVE_XCB
namespace {
constexpr uint16_t kRawEventsMajor = 2;  // raw events came with XInput 2.0

// Everything the server sent before this moment is here once it answered.
bool RoundTrip(xcb_connection_t* connection)
{
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    return reply != nullptr;
}

bool HasRawEvents(xcb_connection_t* connection)
{
    // The query also announces the client's version, which the server expects before other XInput
    // 2 requests.
    xcb_input_xi_query_version_reply_t* version = xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, kRawEventsMajor, 0), nullptr);
    const bool has = version && version->major_version >= kRawEventsMajor;
    std::free(version);
    return has;
}
}  // namespace

TUserPresses::TUserPresses()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    const xcb_query_extension_reply_t* xinput =
        xcb_connection_has_error(connection) ? nullptr : xcb_get_extension_data(connection, &xcb_input_id);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the display's default screen: number 1 advances once, and running past the last
    // leaves rem at 0, which the next test rejects.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (!xinput || !xinput->present || screens.rem <= 0 || !HasRawEvents(connection)) {
        xcb_disconnect(connection);
        return;
    }
    // The request sends the mask words straight after the header, so the two must be adjacent; the
    // 1 is the mask's length in 32-bit words.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } presses{{XCB_INPUT_DEVICE_ALL, 1},
              XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_input_xi_select_events(connection, screens.data->root, 1, &presses.head);
    // A press from now on is seen.
    if (!RoundTrip(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    xinputOpcode_ = xinput->major_opcode;
}

TUserPresses::~TUserPresses()
{
    if (connection_)
        xcb_disconnect(connection_);
}

bool TUserPresses::Any()
{
    // On a broken connection the answer is what earlier calls had already found.
    if (!connection_ || !RoundTrip(connection_))
        return pressed_;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        // Extensions share the generic event code, so the opcode tells whose event it is before
        // event_type means anything.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == xinputOpcode_) {
            if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                pressed_ = true;
            } else if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
                const auto* key = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                // A repeat adds nothing but must not erase an earlier press, hence the "or" with
                // the old value.
                pressed_ = pressed_ || !(key->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT);
            }
        }
        std::free(event);
    }
    return pressed_;
}
#else
TUserPresses::TUserPresses() = default;
TUserPresses::~TUserPresses() = default;
bool TUserPresses::Any() { return false; }
#endif

}  // namespace platform
