/*
 * Provides the PNG coder's working memory: blocks kept from image to image and replaced only when
 * a larger one is needed. Replacing a block does not copy its bytes, so pointers from an earlier
 * reserve() die when the buffer grows. Linux maps the blocks and other systems use new[], and
 * release() must match.
 */
#include "io/PngCodec.h"
#include "io/PngCodecSupport.h"

#include "document/LayerFormat.h"

#include <cstdint>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace PngCodecSupport {

namespace {

    constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

void adviseHugePages(void *data, size_t bytes)
{
#ifdef Q_OS_LINUX
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end rounds down: 8 MiB at address 3 MiB gives 4 to 10 MiB. A
    // small block can put last below first, hence the check before subtracting.
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (start + bytes) / kHugePage * kHugePage;
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

LargeBuffer::~LargeBuffer()
{
    release();
}

void LargeBuffer::release()
{
    if (!m_data)
        return;
#ifdef Q_OS_LINUX
    munmap(m_data, m_capacity);
#else
    delete[] m_data;
#endif
    m_data = nullptr;
    m_capacity = 0;
}

unsigned char *LargeBuffer::reserve(size_t bytes)
{
    if (bytes <= m_capacity)
        return m_data;
    // Freed before allocating so that the old and new blocks never coexist; a failure below leaves
    // the buffer empty.
    release();
    if (LayerFormat::allocationRefusedForTesting())
        return nullptr;
#ifdef Q_OS_LINUX
    const size_t capacity = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *data
        = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
    madvise(data, capacity, MADV_HUGEPAGE); // advice only: without it the memory still works
    m_data = static_cast<unsigned char *>(data);
#else
    const size_t capacity = bytes;
    m_data = new (std::nothrow) unsigned char[capacity];
    if (!m_data)
        return nullptr;
#endif
    m_capacity = capacity;
    return m_data;
}

} // namespace PngCodecSupport

namespace PngCodec {

// Defined here, like the destructor, because unique_ptr needs the complete ScratchBuffers type.
Scratch::Scratch()
    : m_buffers(std::make_unique<ScratchBuffers>())
{
}

Scratch::~Scratch() = default;

} // namespace PngCodec
