// BSTR: [u32 pad][u32 byte length][UTF-16 data][u16 NUL], rounded up to 16 bytes, so the data
// is 8-aligned and its length sits just before it. No cache: a freed string is really freed, so
// a use after free shows up under the sanitizers instead of hiding.
#include <velm/com.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeader = 8;

BSTR Allocate(UINT byteLength) {
    const size_t total = (kHeader + size_t{byteLength} + sizeof(OLECHAR) + 15) & ~size_t{15};
    auto* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block) return nullptr;
    std::memset(block, 0, kHeader);
    std::memcpy(block + 4, &byteLength, sizeof byteLength);
    std::memset(block + kHeader + byteLength, 0, total - kHeader - byteLength);
    return reinterpret_cast<BSTR>(block + kHeader);
}

} // namespace

BSTR VelmSysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > (0xFFFFFFF0u / sizeof(OLECHAR))) return nullptr;
    BSTR b = Allocate(length * UINT{sizeof(OLECHAR)});
    if (b && text) std::memcpy(b, text, length * sizeof(OLECHAR));
    return b;
}

BSTR VelmSysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return VelmSysAllocStringLen(text, length);
}

BSTR VelmSysAllocStringByteLen(const char* bytes, UINT length) {
    if (length > 0xFFFFFFF0u) return nullptr;
    BSTR b = Allocate(length);
    if (b && bytes) std::memcpy(b, bytes, length);
    return b;
}

void VelmSysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - kHeader);
}

UINT VelmSysStringByteLen(BSTR text) {
    if (!text) return 0;
    UINT length;
    std::memcpy(&length, reinterpret_cast<unsigned char*>(text) - 4, sizeof length);
    return length;
}

UINT VelmSysStringLen(BSTR text) {
    return VelmSysStringByteLen(text) / sizeof(OLECHAR);
}

void* VelmCoTaskMemAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}

void VelmCoTaskMemFree(void* memory) {
    std::free(memory);
}
