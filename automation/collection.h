// The collections: an ordered list of item references (one reference per item), read by
// index from 0, counted, and enumerated through a snapshot. Only VMessages offers Remove and
// RemoveAll, refused with E_FAIL on a read-only collection. Items are added by the library
// only, at the end.
#pragma once

#include "enumerator.h"
#include "object.h"

#include <velm/automation.h>
#include <velm/com_ptr.h>

#include <vector>

namespace velm::automation {

// Releases a reference the way a collection drops its items. An item can hold collections of
// its own, as deep as a message nests, so releasing it directly would recurse once per level;
// instead the references wait in a queue of the thread and the outermost call releases them
// one after another, so the stack stays flat however deep the tree.
void ReleaseFlat(IUnknown* item) noexcept;

template <class Derived, class Interface, class Item>
class Collection : public Object<Derived, Interface> {
public:
    static constexpr bool kErrorInfo = false;

    ~Collection() override { Clear(); }

    // Drops every item (the library's own emptying, also of a read-only collection).
    void Clear() noexcept {
        std::vector<com::ComPtr<Item>> items;
        items.swap(items_);
        for (auto& item : items)
            ReleaseFlat(item.detach());
    }

    // Adds an item at the end, taking a reference of its own. False when memory runs out.
    bool Append(Item* item) {
        try {
            items_.push_back(com::ComPtr<Item>::share(item));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    HRESULT Item_(LONG index, Item** out) {
        VELM_CHECK_THREAD();
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
        if (!out) return E_POINTER;
        *out = items_[static_cast<size_t>(index)].get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override {
        VELM_CHECK_THREAD();
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** out) override {
        VELM_CHECK_THREAD();
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<IDispatch*> snapshot;
        try {
            snapshot.reserve(items_.size());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (const auto& item : items_)
            snapshot.push_back(item.get());
        IEnumVARIANT* e = nullptr;
        const HRESULT hr = VariantEnumerator::Create(snapshot.data(), snapshot.size(), &e);
        *out = e;
        return hr;
    }

protected:
    std::vector<com::ComPtr<Item>> items_;
};

class MailboxCollection final : public Collection<MailboxCollection, IVMailboxes, IVMailbox> {
public:
    static constexpr const char* kTypeName = "IVMailboxes";
    static const IID& MainIid() { return IID_IVMailboxes; }
    HRESULT Item(LONG index, IVMailbox** out) override { return Item_(index, out); }
};

class HeaderFieldCollection final
    : public Collection<HeaderFieldCollection, IVHeaderFields, IVHeaderField> {
public:
    static constexpr const char* kTypeName = "IVHeaderFields";
    static const IID& MainIid() { return IID_IVHeaderFields; }
    HRESULT Item(LONG index, IVHeaderField** out) override { return Item_(index, out); }
};

class MimeEntityCollection final
    : public Collection<MimeEntityCollection, IVMimeEntities, IVMimeEntity> {
public:
    static constexpr const char* kTypeName = "IVMimeEntities";
    static const IID& MainIid() { return IID_IVMimeEntities; }
    HRESULT Item(LONG index, IVMimeEntity** out) override { return Item_(index, out); }
};

class MessageCollection final : public Collection<MessageCollection, IVMessages, IVELMMessage> {
public:
    static constexpr const char* kTypeName = "IVMessages";
    static const IID& MainIid() { return IID_IVMessages; }
    explicit MessageCollection(bool readOnly = false) : readOnly_(readOnly) {}

    HRESULT Item(LONG index, IVELMMessage** out) override { return Item_(index, out); }
    HRESULT Remove(LONG index) override {
        VELM_CHECK_THREAD();
        if (readOnly_) return E_FAIL;
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
        IVELMMessage* removed = items_[static_cast<size_t>(index)].detach();
        items_.erase(items_.begin() + index);
        ReleaseFlat(removed);
        return S_OK;
    }
    HRESULT RemoveAll() override {
        VELM_CHECK_THREAD();
        if (readOnly_) return E_FAIL;
        this->Clear();
        return S_OK;
    }

private:
    bool readOnly_;
};

} // namespace velm::automation
