#pragma once
// The drive code's UI hooks in the window: keep the window responsive inside waits and repaint
// the register indicators. Both do nothing off the UI thread.
#include <functional>

#include "ata/ata_channel.h"

namespace kvl {

class QtUiHooks : public UiHooks {
public:
    explicit QtUiHooks(std::function<void()> refresh) : refresh_(std::move(refresh)) {}
    void ProcessEvents() override;
    void RefreshIndicators() override;

private:
    std::function<void()> refresh_;
};

}  // namespace kvl
