/*
 * Tests the change from one view and presenter to the next, and the storage and callbacks it rests
 * on. change() calls makeTransition, which tears down what the current slots hold, builds a
 * transition, view and presenter in element 0 of their partitions, binds view, presenter and model
 * together, and starts the transition. The test types write their life cycle to one global list,
 * hooks, so the exact order can be compared. One test takes a requested change through its first
 * two frames, and the last ones check Partition and Callback alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "SceneTestSupport.hpp"
#include "common/Meta.hpp"
#include "common/Partition.hpp"
#include "mvp/MVPApplication.hpp"
#include "mvp/MVPHeap.hpp"
#include "mvp/Presenter.hpp"
#include "mvp/View.hpp"
#include "tw/Callback.hpp"
#include "tw/transitions/NoTransition.hpp"

using scenetest::DrawLog;
using scenetest::RecordingWidget;
using scenetest::TestApplication;
using tw::Rect;
using tw::meta::Nil;
using tw::meta::TypeList;

namespace
{

// Global because makeTransition constructs the objects itself, which leaves a test no way to hand
// them a log. The fixture clears it before each test.
std::vector<std::string> hooks;

struct TestModel;

template <int N>
class TestPresenterT;

// Views, presenters and transitions that log their life cycle as "<name>.<event>".
template <int N>
class TestViewT : public tw::View<TestPresenterT<N>>
{
public:
    TestViewT() { hooks.push_back(name() + "()"); }
    ~TestViewT() override { hooks.push_back("~" + name()); }
    void setupScreen() override { hooks.push_back(name() + ".setupScreen"); }
    void tearDownScreen() override { hooks.push_back(name() + ".tearDownScreen"); }
    void afterTransition() override { hooks.push_back(name() + ".afterTransition"); }
    void handleTickEvent() override { hooks.push_back(name() + ".tick"); }
    // The this-> is needed because the base class depends on N, and an unqualified name would not
    // be looked up there.
    TestPresenterT<N>* boundPresenter() const { return this->presenter; }
    static std::string name() { return "view" + std::to_string(N); }

    // Makes the sizes differ: View2 carries 200 bytes against 100 in View1, so an element sized
    // for View1 cannot hold it.
    char payload[N * 100];
};

template <int N>
class TestPresenterT : public tw::Presenter
{
public:
    // Logs no number, so the hooks of Presenter1 and Presenter2 read alike; the view names next to
    // them show which change they belong to.
    explicit TestPresenterT(TestViewT<N>& v) : view(v) { hooks.push_back("presenter()"); }
    ~TestPresenterT() override { hooks.push_back("~presenter"); }
    void activate() override { hooks.push_back("presenter.activate"); }
    void deactivate() override { hooks.push_back("presenter.deactivate"); }
    void bind(TestModel* m) { model = m; }

    TestViewT<N>& view;
    TestModel* model = nullptr;
};

struct TestModel
{
    // One half of a two-way link: the presenter's bind() stores the model, and this stores the
    // presenter.
    void bind(tw::Presenter* l) { listener = l; }
    tw::Presenter* listener = nullptr;
};

class TestTransition : public tw::NoTransition
{
public:
    TestTransition() { hooks.push_back("transition()"); }
    ~TestTransition() override { hooks.push_back("~transition"); }
    void init() override { hooks.push_back("transition.init"); }
    void tearDown() override { hooks.push_back("transition.tearDown"); }
    void handleTickEvent() override
    {
        hooks.push_back("transition.tick");
        // The base call is what makes the transition done. Without it the ticks of the screen and
        // its timer widgets would stay held back.
        tw::NoTransition::handleTickEvent();
    }
    tw::Container* container() const { return screenContainer; }
};

using View1 = TestViewT<1>;
using View2 = TestViewT<2>;
using Presenter1 = TestPresenterT<1>;
using Presenter2 = TestPresenterT<2>;

class MVPTest : public scenetest::BoardFixture
{
protected:
    // The heap is given the partitions and the application, so it is declared after them and
    // members are built in that order. The slots are static and hooks is global, so all are reset
    // to keep one test's state out of the next.
    MVPTest() : heap(presenters, views, transitions, app)
    {
        hooks.clear();
        // Makes the application note invalidated areas in captured, where the tests read them.
        app.capture = true;
        TestApplication::screenSlot() = nullptr;
        TestApplication::transitionSlot() = nullptr;
    }
    ~MVPTest() override
    {
        // The slots can point into the partitions, which are destroyed along with this fixture.
        TestApplication::screenSlot() = nullptr;
        TestApplication::transitionSlot() = nullptr;
    }

public:
    // Public because a struct local to a test calls it through an MVPTest pointer, which protected
    // access would not allow from a derived test. The result is the new presenter, or null when a
    // type does not fit its partition.
    template <class V, class P>
    P* change()
    {
        return tw::makeTransition<V, P, TestTransition, TestModel>(
            &TestApplication::screenSlot(), &app.presenterSlot(), heap, &TestApplication::transitionSlot(),
            &model);
    }

protected:
    // One element per partition, shared by both types in the list: the old object has to be
    // destroyed before the next one is built in the same place.
    tw::Partition<TypeList<Presenter1, TypeList<Presenter2, Nil>>, 1> presenters;
    tw::Partition<TypeList<View1, TypeList<View2, Nil>>, 1> views;
    tw::Partition<TypeList<TestTransition, Nil>, 1> transitions;
    TestApplication app;
    tw::MVPHeap heap;
    TestModel model;
};

TEST_F(MVPTest, FirstChangeBuildsAndBindsEverythingInElementZero)
{
    Presenter1* p = change<View1, Presenter1>();
    // The view is built before the presenter, whose constructor takes a reference to it. The setup
    // hooks run once both exist, and the transition starts last.
    EXPECT_EQ((std::vector<std::string>{"transition()", "view1()", "presenter()", "view1.setupScreen",
                                        "presenter.activate", "transition.init"}),
              hooks);
    // Stops the test if the change failed, since p is dereferenced below.
    ASSERT_EQ(presenters.element(0), p);
    View1* v = static_cast<View1*>(TestApplication::screenSlot());
    EXPECT_EQ(views.element(0), v);
    EXPECT_EQ(p, app.presenterSlot());
    auto* t = static_cast<TestTransition*>(TestApplication::transitionSlot());
    EXPECT_EQ(transitions.element(0), t);
    EXPECT_EQ(p, model.listener);
    EXPECT_EQ(&model, p->model);
    EXPECT_EQ(p, v->boundPresenter());
    EXPECT_EQ(v, &p->view);
    EXPECT_EQ(&v->getRootContainer(), t->container());
    EXPECT_EQ((std::vector<Rect>{Rect(0, 0, 800, 480)}), app.captured); // whole display invalidated
    // Building in element 0 does not count as an allocation, so changes do not use up the
    // partition's single element.
    EXPECT_EQ(0, presenters.getAllocationCount());
}

TEST_F(MVPTest, SecondChangeTearsDownTheOldObjectsBeforeBuildingNewOnes)
{
    change<View1, Presenter1>();
    DrawLog log;
    RecordingWidget timer("timer", log);
    app.registerTimerWidget(&timer);
    hooks.clear();

    Presenter2* p = change<View2, Presenter2>();
    // The transition goes first. Then view and presenter both get their closing hook before either
    // is destroyed, so each still exists while the other shuts down. Nothing new is built until
    // all three are gone.
    EXPECT_EQ((std::vector<std::string>{"transition.tearDown", "~transition", "view1.tearDownScreen",
                                        "presenter.deactivate", "~view1", "~presenter", "transition()",
                                        "view2()", "presenter()", "view2.setupScreen", "presenter.activate",
                                        "transition.init"}),
              hooks);
    EXPECT_EQ(presenters.element(0), p);
    EXPECT_EQ(views.element(0), TestApplication::screenSlot());
    EXPECT_EQ(0, app.getNumberOfRegisteredTimerWidgets()); // the old screen's timer widgets are gone
}

TEST_F(MVPTest, ChangeWithATypeTooBigForItsPartitionChangesNothing)
{
    // Has room for View1 alone. The other two partitions are shared with the fixture's heap, so
    // sizes have to be checked before the current objects living there are touched.
    tw::Partition<TypeList<View1, Nil>, 1> small;
    tw::MVPHeap smallHeap(presenters, small, transitions, app);
    change<View1, Presenter1>();
    hooks.clear();
    tw::Screen* before = TestApplication::screenSlot();
    // Called directly because change() uses the fixture's own heap.
    Presenter2* p = tw::makeTransition<View2, Presenter2, TestTransition, TestModel>(
        &TestApplication::screenSlot(), &app.presenterSlot(), smallHeap, &TestApplication::transitionSlot(),
        &model);
    // The refusal shows as a null result. With no hook logged, View1 has been neither torn down
    // nor destroyed and stays the current screen.
    EXPECT_EQ(nullptr, p);
    EXPECT_TRUE(hooks.empty());
    EXPECT_EQ(before, TestApplication::screenSlot());
}

// A screen change is requested through a callback and runs at the next frame start; with
// NoTransition the first frame ticks only the transition, the second redraws and ticks the screen.
TEST_F(MVPTest, PendingChangeRunsOnceAtTheFrameStart)
{
    struct Frontend
    {
        void gotoView1() { test->change<View1, Presenter1>(); }
        MVPTest* test;
    } frontend{this};
    tw::Callback<Frontend> go(&frontend, &Frontend::gotoView1);
    tw::Callback<Frontend> empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_TRUE(go.isValid());

    app.handlePendingScreenTransition(); // nothing pending
    EXPECT_TRUE(hooks.empty());

    // An invalid callback is neither run nor cleared, so it stays until setPending(&go) below
    // replaces it.
    app.setPending(&empty);
    app.handlePendingScreenTransition();
    EXPECT_TRUE(hooks.empty());
    EXPECT_EQ(&empty, app.pending()); // an invalid callback stays pending

    app.setPending(&go);
    DrawLog log;
    RecordingWidget timer("timer", log);

    // Frame 1.
    app.captured.clear();
    // Runs gotoView1() and clears the pending pointer, so the second call in this frame finds
    // nothing to do.
    app.handlePendingScreenTransition();
    EXPECT_EQ(nullptr, app.pending());
    app.registerTimerWidget(&timer); // as a setupScreen would
    hooks.clear();
    app.handleTickEvent();
    EXPECT_EQ((std::vector<std::string>{"transition.tick"}), hooks);
    EXPECT_EQ(0, timer.ticks);
    app.handlePendingScreenTransition(); // executed exactly once
    EXPECT_EQ((std::vector<std::string>{"transition.tick"}), hooks);

    // Frame 2.
    app.captured.clear();
    hooks.clear();
    app.handleTickEvent();
    // The transition became done in frame 1, so it is not ticked again. It is torn down before the
    // view's tick but not destroyed; its destructor waits for the next change.
    EXPECT_EQ((std::vector<std::string>{"view1.afterTransition", "transition.tearDown", "view1.tick"}),
              hooks);
    // The list was emptied after frame 1, so this full redraw comes from the finished transition
    // and not from the change itself.
    EXPECT_EQ((std::vector<Rect>{Rect(0, 0, 800, 480)}), app.captured);
    EXPECT_EQ(1, timer.ticks);
}

TEST(Partition, BlocksAreWholeWordsAlignedForEveryListedType)
{
    struct Five
    {
        char c[5];
    };
    struct Wide
    {
        char c;
        double d;
    };
    using Small = tw::Partition<TypeList<Five, TypeList<char, Nil>>, 3>;
    // Five is listed second here, so the pick goes by size and not by position.
    static_assert(
        std::is_same<tw::meta::select_type_maxsize<TypeList<char, TypeList<Five, Nil>>>::type, Five>::value,
        "largest type");
    static_assert(Small::INTS_PR_ELEMENT == 2 && Small::SIZE_OF_ELEMENT == 8, "5 bytes take two words");

    Small small;
    EXPECT_EQ(3, small.capacity());
    EXPECT_EQ(8u, small.element_size());
    EXPECT_EQ(8, static_cast<const char*>(small.element(1)) - static_cast<const char*>(small.element(0)));

    tw::Partition<TypeList<Five, TypeList<Wide, Nil>>, 2> wide;
    for (tw::uint16 i = 0; i < 2; i++)
    {
        // Both elements are checked: the first depends on the alignment of the storage, the second
        // also on the element size being a multiple of alignof(Wide).
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(wide.element(i)) % alignof(Wide)) << i;
    }
    EXPECT_GE(wide.element_size(), sizeof(Wide));
}

TEST(Partition, AllocationBookkeeping)
{
    tw::Partition<TypeList<int, Nil>, 2> p;
    EXPECT_EQ(0, p.getAllocationCount());
    EXPECT_EQ(p.element(0), p.allocate(4));
    // A request smaller than an element still takes a whole one, so two calls fill the partition.
    EXPECT_EQ(p.element(1), p.allocate(2));
    EXPECT_EQ(nullptr, p.allocate(4)); // full: no pointer past the storage
    EXPECT_EQ(2, p.getAllocationCount());
    EXPECT_EQ(1, p.indexOf(p.element(1)));
    EXPECT_EQ(p.element(1), p.at<int>(1));
    p.clear();
    EXPECT_EQ(0, p.getAllocationCount());
    // A chosen element is handed out without touching the count, which therefore stays 0 after
    // clear().
    EXPECT_EQ(p.element(1), p.allocateAt(1, 4));
    EXPECT_EQ(0, p.getAllocationCount());
    // Both elements count as free at this point, so the refusal comes from the size: 5 bytes
    // against an element of 4.
    EXPECT_EQ(nullptr, p.allocate(5));      // does not fit an element
    EXPECT_EQ(nullptr, p.allocateAt(2, 4)); // beyond the capacity
}

TEST(Callback, BindsObjectAndMemberForEachArity)
{
    struct Target
    {
        void none() { calls.push_back("none"); }
        void one(int a) { calls.push_back("one " + std::to_string(a)); }
        void two(int a, char b) { calls.push_back("two " + std::to_string(a) + b); }
        void three(int a, char b, const std::string& c)
        {
            calls.push_back("three " + std::to_string(a) + b + c);
        }
        std::vector<std::string> calls;
    } t;
    tw::Callback<Target> c0(&t, &Target::none);
    tw::Callback<Target, int> c1(&t, &Target::one);
    tw::Callback<Target, int, char> c2(&t, &Target::two);
    tw::Callback<Target, int, char, const std::string&> c3(&t, &Target::three);
    // The base class names just the argument types, so a caller can hold and run a callback
    // without knowing Target.
    tw::GenericCallback<>& g0 = c0;
    tw::GenericCallback<int>& g1 = c1;
    tw::GenericCallback<int, char>& g2 = c2;
    tw::GenericCallback<int, char, const std::string&>& g3 = c3;
    g0.execute();
    g1.execute(1);
    g2.execute(2, 'x');
    // The literal becomes a temporary string that lives until the call has returned, long enough
    // for the reference parameter.
    g3.execute(3, 'y', "z");
    EXPECT_EQ((std::vector<std::string>{"none", "one 1", "two 2x", "three 3yz"}), t.calls);

    tw::Callback<Target, int> unset;
    EXPECT_FALSE(unset.isValid());
    unset.execute(5); // does nothing rather than call through null
    // A member function alone is not enough: a callback needs an object as well to be valid.
    tw::Callback<Target, int> noObject(nullptr, &Target::one);
    EXPECT_FALSE(noObject.isValid());
    // These are still the four calls made above, so unset.execute(5) reached no member.
    EXPECT_EQ(4u, t.calls.size());
}

} // namespace
