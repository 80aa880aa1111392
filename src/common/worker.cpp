#include "common/worker.h"

namespace vedurix {

QThreadPool &backgroundPool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives as long as the process; workers may outlast main()
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

} // namespace vedurix
