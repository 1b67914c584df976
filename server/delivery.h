#pragma once
// What a gateway would do with the queued batches: after a short delay each
// batch is sent (one send-log row per number), then delivery reports come
// back, a configurable share of them failed. Failed deliveries are paid
// back, so balances, the account book and the daily statistics follow.
#include "server/store.h"

#include <QDateTime>

#include <condition_variable>
#include <mutex>
#include <thread>

struct TDeliveryCounts {
    int sent = 0;
    int reported = 0;
    int archived = 0;
};

// One pass at the given time; the store must not be locked.
TDeliveryCounts RunDeliveryStep(TServerStore& store, const TServerConfig& config, const QDateTime& now);

// Whether the delivery report of a send-log row fails, for a failure share.
bool DeliveryFails(qint64 rowId, double failureShare);

// Releases (approve) or cancels and pays back (reject) a batch held for
// review. Throws TServerError when there is no such held batch.
void ReviewBatch(TServerDb& db, qint64 batchId, bool mms, bool approve);

// Runs the passes once a second on a thread of its own.
class TDeliveryLoop {
public:
    TDeliveryLoop(TServerStore& store, const TServerConfig& config);
    ~TDeliveryLoop();
    TDeliveryLoop(const TDeliveryLoop&) = delete;
    TDeliveryLoop& operator=(const TDeliveryLoop&) = delete;

private:
    void run();

    TServerStore& store_;
    TServerConfig config_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
