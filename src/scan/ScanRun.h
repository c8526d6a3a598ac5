#pragma once

#include "base/CancellationToken.h"
#include "platform/ScannedTree.h"
#include "platform/ApplicationIndex.h"
#include "platform/ScanContext.h"
#include "scan/DetectionList.h"
#include "scan/ScanProblems.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

// What the workers of one scan share: its id, its one cancellation token, the collaborators it
// works with and what it found. A new scan gets a new run; workers of a stopped or ended scan
// keep theirs, so nothing they do late can reach the next scan.
struct ScanRun {
    ScanRun(quint64 id, ScanContext context)
        : id(id)
        , context(std::move(context))
        , tree(this->context.locations.root())
    {}
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    const quint64 id;
    const CancellationToken token;
    const ScanContext context;
    // The scanned system's files, confined to its root: every read of the scan goes through it.
    const ScannedTree tree;
    DetectionList detections;
    ScanProblems problems;
    // Whether the certificate and the bundle check were asked for in this scan (each runs once).
    std::atomic_bool certificateCheckAsked{false};
    std::atomic_bool bundleCheckAsked{false};

    // The installed applications of the scanned system, indexed at the first question and then
    // shared by every check of the scan, on any thread.
    // Folders and bundles it could not read go into the problems.
    const ApplicationIndex& applications()
    {
        std::call_once(indexing, [this] {
            index = std::make_unique<ApplicationIndex>(context.locations, tree);
            // What could not be read there may be what the lists name: never "clean" in silence.
            for (const ApplicationIndex::Unreadable& unread : index->unreadable()) {
                problems.addUnreadable(unread.path);
            }
            // Each bundle it read is a location read: one unreadable bundle beside them is not
            // "nothing could be read".
            problems.addLocationsRead(index->applications().size());
        });
        return *index;
    }

private:
    std::once_flag indexing;
    std::unique_ptr<ApplicationIndex> index;
};
