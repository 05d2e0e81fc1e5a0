/*
 * Implements the port space with the processor's own in and out instructions as inline assembly.
 * Every access first checks the process-wide port grant and, without it, writes a message to
 * stderr and aborts. Single accesses move one 8-, 16- or 32-bit value through the accumulator.
 * String forms repeat the instruction `count` times between a buffer and one port.
 */
#include "ata/direct_port_space.h"

#include <cstdio>
#include <cstdlib>

#include "ata/port_grant.h"

namespace kvl {

namespace {
// A port instruction without the grant would kill the process with SIGSEGV; stop with a
// message that says why instead.
void RequireGrant() {
    if (!PortAccessGranted()) {
        std::fputs("korvelin: port access used before it was granted\n", stderr);
        std::abort();
    }
}
}  // namespace

uint8_t DirectPortSpace::In8(uint16_t port) {
    RequireGrant();
    uint8_t v;
    // The "Nd" constraint lets a port below 256 be encoded as an immediate; any other port goes
    // through DX.
    asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    return v;
}

uint16_t DirectPortSpace::In16(uint16_t port) {
    RequireGrant();
    uint16_t v;
    asm volatile("inw %w1, %w0" : "=a"(v) : "Nd"(port));
    return v;
}

uint32_t DirectPortSpace::In32(uint16_t port) {
    RequireGrant();
    uint32_t v;
    asm volatile("inl %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

void DirectPortSpace::Out8(uint16_t port, uint8_t value) {
    RequireGrant();
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void DirectPortSpace::Out16(uint16_t port, uint16_t value) {
    RequireGrant();
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

void DirectPortSpace::Out32(uint16_t port, uint32_t value) {
    RequireGrant();
    asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port));
}

void DirectPortSpace::InString16(uint16_t port, uint16_t* dst, size_t count) {
    RequireGrant();
    // rep insw stores `count` words at DI and changes DI and CX as it goes, so both are read-write
    // operands; the "memory" clobber tells the compiler that the buffer has been written.
    asm volatile("rep insw" : "+D"(dst), "+c"(count) : "d"(port) : "memory");
}

void DirectPortSpace::InString32(uint16_t port, uint32_t* dst, size_t count) {
    RequireGrant();
    asm volatile("rep insl" : "+D"(dst), "+c"(count) : "d"(port) : "memory");
}

void DirectPortSpace::OutString16(uint16_t port, const uint16_t* src, size_t count) {
    RequireGrant();
    // The "memory" clobber makes stores to the source buffer happen before the instruction reads
    // it; SI and CX are consumed the same way as in the reads.
    asm volatile("rep outsw" : "+S"(src), "+c"(count) : "d"(port) : "memory");
}

void DirectPortSpace::OutString32(uint16_t port, const uint32_t* src, size_t count) {
    RequireGrant();
    asm volatile("rep outsl" : "+S"(src), "+c"(count) : "d"(port) : "memory");
}

}  // namespace kvl
