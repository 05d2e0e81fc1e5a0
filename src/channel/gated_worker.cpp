/*
 * Builds the worker's drive context from the window's: its ports and log go through wrappers bound
 * to the worker's gate, and it gets no UI pointer. Start runs the derived Execute on a new thread.
 */
#include "channel/gated_worker.h"

#include "channel/worker_gate.h"

namespace kvl {

GatedWorker::GatedWorker(AtaContext& program, WorkerGate& gate)
    : program_(program),
      gated_(std::make_unique<GatedPortSpace>(*program.io, gate)),
      gatedLog_(std::make_unique<GatedEventLog>(*program.log, gate)) {
    w_.io = gated_.get();
    w_.clock = program.clock;
    w_.log = gatedLog_.get();
    w_.ui = nullptr;  // a worker never lets the window process events
    w_.time = program.time;
    w_.ch = program.ch;
    w_.ignoreDrdy = program.ignoreDrdy.load();
    w_.brk.BreakRequested = false;
}

GatedWorker::~GatedWorker() {
    RequestStop();
    Join();
}

void GatedWorker::Start() {
    thread_ = std::thread([this] { Execute(); });
}

void GatedWorker::Join() {
    // Joining from the worker's own thread would throw, so that call returns without waiting.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace kvl
