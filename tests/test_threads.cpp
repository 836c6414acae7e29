// Eight threads, each driving instances of all four libraries side by side
// (the libraries loaded once and shared, as a parallel host does), one of
// them failing on purpose; once with the FMI 2.0 libraries, once with the
// FMI 3.0 ones. Every instance's answers (statuses, values, live packets,
// messages) are bit-identical to the same runs made one after another on a
// single thread. Built also under ThreadSanitizer (the `tsan` preset), where
// it must run without a race report.
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_track.h"

namespace corvane::test {
namespace {

constexpr int kThreads = 8;
constexpr int kSteps = 150;

// What one thread drives: an instance of each library plus one that fails,
// all alive together and stepped in turn.
template <typename Binding>
class Job {
public:
    using Library = typename Binding::Library;

    Job(const std::vector<std::unique_ptr<Library>>& libraries, int index) {
        const FailingStart& failing = kFailingStarts[static_cast<std::size_t>(index) % kFailingStarts.size()];
        std::size_t failingLibrary = 0;
        while (kDeliverables[failingLibrary].model != failing.deliverable.model) ++failingLibrary;
        // The failing instance sits among the others, at a place that differs by thread.
        const std::size_t failingAt = static_cast<std::size_t>(index) % (kDeliverables.size() + 1);
        const double offset = 0.25 * index;
        for (std::size_t i = 0, next = 0; i <= kDeliverables.size(); ++i) {
            if (i == failingAt) {
                tracks_.emplace_back(*libraries[failingLibrary], kDeliverables[failingLibrary], offset, &failing);
            } else {
                tracks_.emplace_back(*libraries[next], kDeliverables[next], offset);
                ++next;
            }
        }
    }

    void Run() {
        for (Track<Binding>& track : tracks_) track.Start();
        for (int k = 0; k < kSteps; ++k) {
            for (Track<Binding>& track : tracks_) track.Step(k);
        }
        for (Track<Binding>& track : tracks_) track.Finish();
    }

    const std::deque<Track<Binding>>& tracks() const { return tracks_; }

private:
    std::deque<Track<Binding>> tracks_;  // a deque: tracks hold their logger's address
};

template <typename Binding>
class Threads : public testing::Test {};
TYPED_TEST_SUITE(Threads, Bindings, BindingName);

TYPED_TEST(Threads, EightThreadsAnswerBitForBitAsOneThreadDoes) {
    std::vector<std::unique_ptr<typename TypeParam::Library>> libraries;
    for (const Deliverable& deliverable : kDeliverables) libraries.push_back(OpenLibrary<TypeParam>(deliverable));
    host::CountingAllocator::Reset();

    std::deque<Job<TypeParam>> serial, parallel;
    for (int i = 0; i < kThreads; ++i) {
        serial.emplace_back(libraries, i);
        parallel.emplace_back(libraries, i);
    }
    for (Job<TypeParam>& job : serial) job.Run();
    {
        std::vector<std::jthread> threads;
        for (Job<TypeParam>& job : parallel) threads.emplace_back([&job] { job.Run(); });
    }
    EXPECT_EQ(host::CountingAllocator::LiveBlocks(), 0u);

    for (int i = 0; i < kThreads; ++i) {
        for (std::size_t k = 0; k < serial[i].tracks().size(); ++k) {
            const Track<TypeParam>& alone = serial[i].tracks()[k];
            const Track<TypeParam>& together = parallel[i].tracks()[k];
            SCOPED_TRACE("thread " + std::to_string(i) + ", instance " + std::to_string(k) + " of " +
                         alone.deliverable().name());
            EXPECT_EQ(together.texts(), alone.texts());
            EXPECT_TRUE(together.answers() == alone.answers()) << "answers differ";
            EXPECT_TRUE(together.packets() == alone.packets()) << "live packets differ";
        }
    }
    // The failing instance did fail, and the healthy ones ran through and streamed.
    for (const Track<TypeParam>& track : serial[0].tracks()) {
        const bool failing = &track == &serial[0].tracks()[0];
        EXPECT_EQ(track.failed(), failing) << track.deliverable().name();
        if (!failing) {
            EXPECT_FALSE(track.packets().empty()) << track.deliverable().name();
        }
    }
}

}  // namespace
}  // namespace corvane::test
