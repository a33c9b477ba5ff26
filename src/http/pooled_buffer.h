// The 4,096-byte buffers that the connections of a thread share.
#pragma once

#include <cstddef>
#include <span>

namespace quillet::http {

// A connection holds a buffer only while it has bytes to keep in it, so an
// idle connection holds none. Buffers come from a free list of the thread
// that takes them and go back to the free list of the thread that gives them
// up; each list is touched by its own thread only. Bytes left in a buffer
// are never cleared: whoever takes it writes before it reads.
class PooledBuffer {
  public:
    static constexpr std::size_t size = 4096;

    PooledBuffer() = default;
    PooledBuffer(PooledBuffer&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    PooledBuffer& operator=(PooledBuffer&& other) noexcept;
    PooledBuffer(PooledBuffer const&) = delete;
    PooledBuffer& operator=(PooledBuffer const&) = delete;
    ~PooledBuffer() { release(); }

    // The buffer's bytes; takes a buffer from the pool first when none is held.
    std::span<char, size> bytes();
    // Gives the buffer back to the pool, if one is held.
    void release();

    // True when this thread's connections hold so many buffers that one
    // waiting idle should give its buffer back rather than read into it.
    static bool runningShort();

  private:
    char* block_ = nullptr;
};

}  // namespace quillet::http
