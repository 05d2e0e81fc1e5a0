#pragma once
// What a one-shot drive command needs of worker coordination: park the running scan or seek
// worker before touching the channel and let it go on afterwards.
namespace kvl {

class WorkerGate {
public:
    virtual ~WorkerGate() = default;
    virtual void Suspend() = 0;  // SuspendWorkers
    virtual void Resume() = 0;   // ResumeWorkers
};

// No workers: nothing to park.
class NoWorkers : public WorkerGate {
public:
    void Suspend() override {}
    void Resume() override {}
};

// Brackets a scope with Suspend/Resume, so every exit resumes.
class SuspendedWorkers {
public:
    explicit SuspendedWorkers(WorkerGate& gate) : gate_(gate) { gate_.Suspend(); }
    ~SuspendedWorkers() { gate_.Resume(); }
    SuspendedWorkers(const SuspendedWorkers&) = delete;
    SuspendedWorkers& operator=(const SuspendedWorkers&) = delete;

private:
    WorkerGate& gate_;
};

}  // namespace kvl
