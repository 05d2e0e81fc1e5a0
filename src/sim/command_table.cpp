/*
 * Fills the opcode table by handing it to each command group in turn, then serves that table
 * read-only.
 */
#include "sim/command_table.h"

namespace kvl {

namespace {
CommandTable Build() {
    CommandTable t{};
    RegisterIdentifyCommands(t);
    RegisterReadWriteCommands(t);
    RegisterSmartCommands(t);
    RegisterSecurityCommands(t);
    RegisterMaxAddressCommands(t);
    RegisterFeatureCommands(t);
    RegisterPowerCommands(t);
    return t;
}
}  // namespace

const CommandTable& Commands() {
    // Built once, on the first call.
    static const CommandTable table = Build();
    return table;
}

}  // namespace kvl
