// IDENTIFY DEVICE (ECh): the block of identify_block.cpp, one data-in sector.
#include "sim/ata_device.h"
#include "sim/command_table.h"
#include "sim/identify_block.h"

namespace kvl {

namespace {

void Identify(AtaDevice& d) {
    BuildIdentify(d, d.identifyInitial, d.Words());
    d.DataIn(d.WorkStart(), 256);
}

void IdentifyBlock(AtaDevice& d) { d.Complete(d.Now()); }

}  // namespace

void RegisterIdentifyCommands(CommandTable& t) { t[0xEC] = {"IDENTIFY DEVICE", 0, Identify, IdentifyBlock}; }

}  // namespace kvl
