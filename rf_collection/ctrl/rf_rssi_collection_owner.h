#pragma once

#include "message_request.h"
#include "texts.h"

#include <QMetaType>
#include <QVector>

/// How one collection ended.
struct RfRssiCollectionEnd {
    enum class Reason {
        Stopped,      ///< the user's stop request ended it
        NotConfirmed, ///< the board did not confirm the start (or a stop came before it did)
        LinkClosed,   ///< the link was no longer open when the collection's turn came
        PortFailed,   ///< the port failed under the collection (adapter unplugged)
    };
    int collection = 0;   ///< the number start() returned
    bool started = false; ///< whether the board confirmed the start (also after a stop overtook the reply)
    Reason reason = Reason::NotConfirmed;
    bool board_stopped = false; ///< whether the board confirmed a stop, or said it was not collecting
};
Q_DECLARE_METATYPE(RfRssiCollectionEnd)

/// What the collection controller needs of the face that owns it; tests implement it too. Every call
/// but texts() comes from a collection worker: forward it to the user-interface thread (queued) and never
/// call back into the controller from inside it.
class RfRssiCollectionOwner {
public:
    virtual ~RfRssiCollectionOwner() = default;
    /// The language table; safe from any thread.
    virtual const Texts& texts() const = 0;
    /// A box the controller asks for (the port failed under a collection).
    virtual void requestMessage(const MessageRequest& request) = 0;
    /// One scan of `collection`: a signed dBm value per channel of its range, in channel order.
    virtual void setCollectionUpdated(int collection, const QVector<int>& values) = 0;
    /// The end of `collection`, once the board was told to stop and the link is free again.
    virtual void setCollectionReted(const RfRssiCollectionEnd& end) = 0;
};
