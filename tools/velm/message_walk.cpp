/*
 * Walks a message and what it holds depth first, reporting each step to a TreeVisitor. An explicit
 * stack replaces recursion, so deep nesting takes heap rather than call stack. Each Frame holds
 * one open message or entity and its place in the current list; Run either enters the next item or
 * closes the list, then moves to the next list or pops the frame. An item's handle is closed once
 * its subtree is done, so only the path being walked stays open.
 */
#include "message_walk.h"

#include "engine_failure.h"
#include "owned_handle.h"

#include <vector>

namespace velm::cli {
namespace {

// One message or entity on the path being walked, and how far its lists have been walked.
struct Frame {
    OwnedHandle owned; // null for the message walked, which the caller owns
    EmlHandle* handle; // the message or entity
    bool message;      // a message: three lists in turn; an entity: its parts
    ListKind list;     // the list being walked
    int32_t next = 0;  // the next item of that list
    int32_t count = 0; // the number of items in it
};

int32_t Count(int32_t (*get)(EmlHandle*, int32_t*), EmlHandle* handle) {
    int32_t count = 0;
    Check(get(handle, &count));
    return count;
}

int32_t ListCount(EmlHandle* handle, ListKind list) {
    switch (list) {
    case ListKind::Attachments:
        return Count(EmlMsgGetAttachmentCount, handle);
    case ListKind::EncapsulatedMessages:
        return Count(EmlMsgGetEncapsulatedCount, handle);
    case ListKind::MimeEntities:
    case ListKind::Parts:
        break;
    }
    // An entity's parts and a message's MIME entities come from the same query.
    return Count(EmlMsgGetEntityCount, handle);
}

OwnedHandle Item(EmlHandle* handle, ListKind list, int32_t index) {
    EmlHandle* item = nullptr;
    switch (list) {
    case ListKind::Attachments:
        Check(EmlMsgGetAttachment(handle, &item, index));
        break;
    case ListKind::EncapsulatedMessages:
        Check(EmlMsgGetEncapsulatedMessage(handle, &item, index));
        break;
    case ListKind::MimeEntities:
    case ListKind::Parts:
        Check(EmlMsgGetEntity(handle, &item, index));
        break;
    }
    return OwnedHandle(item);
}

class Walk {
public:
    explicit Walk(TreeVisitor& visitor) : visitor_(visitor) {}

    void Run(EmlHandle* top) {
        // The top has no owner here, index -1 and depth 0; its attachments get depth 1, their
        // parts depth 2.
        EnterMessage(nullptr, top, -1);
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            const int depth = static_cast<int>(stack_.size()) - 1;
            if (frame.next < frame.count) {
                // next advances before the item is entered, because entering pushes onto stack_
                // and may move the frames; the loop later resumes at the following item.
                const int32_t index = frame.next++;
                OwnedHandle item = Item(frame.handle, frame.list, index);
                if (frame.list == ListKind::EncapsulatedMessages) {
                    // Read before the move, which would leave item empty.
                    EmlHandle* inner = item.get();
                    EnterMessage(std::move(item), inner, index); // frame is stale from here
                } else {
                    EnterEntity(std::move(item), index);
                }
                continue;
            }
            visitor_.EndList(frame.list, frame.count, depth);
            // A message goes through attachments, encapsulated messages and MIME entities in turn;
            // an entity has its parts only and ends here.
            if (frame.message && frame.list != ListKind::MimeEntities) {
                frame.list = frame.list == ListKind::Attachments ? ListKind::EncapsulatedMessages
                                                                 : ListKind::MimeEntities;
                BeginList(frame, depth);
                continue;
            }
            if (frame.message) {
                visitor_.EndMessage(frame.handle, depth);
            } else {
                visitor_.EndEntity(depth);
            }
            stack_.pop_back(); // destroys the handle: its bodies are freed before the next
        }
    }

private:
    void BeginList(Frame& frame, int depth) {
        frame.next = 0;
        frame.count = ListCount(frame.handle, frame.list);
        visitor_.BeginList(frame.list, frame.count, depth);
    }

    void EnterMessage(OwnedHandle owned, EmlHandle* message, int32_t index) {
        // The stack size before the push, which equals the size minus one that Run computes once
        // the frame is on top.
        const int depth = static_cast<int>(stack_.size());
        stack_.push_back({std::move(owned), message, true, ListKind::Attachments});
        visitor_.BeginMessage(message, index, depth);
        BeginList(stack_.back(), depth);
    }

    void EnterEntity(OwnedHandle owned, int32_t index) {
        const int depth = static_cast<int>(stack_.size());
        EmlHandle* entity = owned.get();
        stack_.push_back({std::move(owned), entity, false, ListKind::Parts});
        Frame& frame = stack_.back();
        // Counted before BeginEntity, which takes the number of parts; the helper BeginList would
        // only count after it.
        frame.count = ListCount(entity, ListKind::Parts);
        visitor_.BeginEntity(entity, index, frame.count, depth);
        visitor_.BeginList(ListKind::Parts, frame.count, depth);
    }

    TreeVisitor& visitor_;
    std::vector<Frame> stack_;
};

} // namespace

void WalkMessage(EmlHandle* message, TreeVisitor& visitor) {
    Walk(visitor).Run(message);
}

} // namespace velm::cli
