#include "app/drive_services.h"

#include <thread>

namespace kvl {

DriveServices::DriveServices(AtaContext& a) : ata(&a) {
    // The window is built on the UI thread: the hand-off runs a step called from it at once.
    channel.handOff.SetUiThread(std::this_thread::get_id());
}

}  // namespace kvl
