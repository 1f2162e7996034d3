#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.hpp"
#include "tw/containers/Container.hpp"

using scenetest::DrawCall;
using scenetest::DrawLog;
using scenetest::RecordingWidget;
using scenetest::TestApplication;
using tw::Container;
using tw::Drawable;
using tw::Rect;

namespace
{

class SceneGraph : public ::testing::Test
{
protected:
    SceneGraph()
    {
        app.capture = true;
        root.setPosition(0, 0, 800, 480);
    }

    static std::vector<std::string> chainNames(Drawable* head)
    {
        std::vector<std::string> names;
        for (RecordingWidget* w = static_cast<RecordingWidget*>(head); w; w = w->chainNext())
        {
            names.push_back(w->name);
        }
        return names;
    }

    Drawable* hit(tw::int16 x, tw::int16 y)
    {
        Drawable* found = nullptr;
        root.getLastChild(x, y, &found);
        return found;
    }

    TestApplication app;
    DrawLog log;
    Container root;
};

TEST_F(SceneGraph, InvalidationIsClippedByEveryAncestor)
{
    RecordingWidget w("w", log, Rect(100, 50, 10, 10));
    root.add(w);
    Rect r(-5, -5, 20, 20);
    w.invalidateRect(r);
    ASSERT_EQ(1u, app.captured.size());
    EXPECT_EQ(Rect(100, 50, 10, 10), app.captured[0]);

    // Nested: outer at (50,50) 100x100, inner at (10,10) 30x30 inside it, widget at (20,20) 40x40
    // inside inner. Only the part inside inner (absolute 60..90) may be reported.
    Container outer, inner;
    outer.setPosition(50, 50, 100, 100);
    inner.setPosition(10, 10, 30, 30);
    RecordingWidget deep("deep", log, Rect(20, 20, 40, 40));
    root.add(outer);
    outer.add(inner);
    inner.add(deep);
    app.captured.clear();
    deep.invalidate();
    ASSERT_EQ(1u, app.captured.size());
    EXPECT_EQ(Rect(80, 80, 10, 10), app.captured[0]);

    // The visible part is clipped the same way and comes back in absolute coordinates; an
    // invisible ancestor does not matter to either.
    outer.setVisible(false);
    Rect vis(0, 0, 40, 40);
    deep.getVisibleRect(vis);
    EXPECT_EQ(Rect(80, 80, 10, 10), vis);
    EXPECT_EQ(Rect(80, 80, 40, 40), deep.getAbsoluteRect());
}

TEST_F(SceneGraph, MoveInvalidatesOldThenNewArea)
{
    RecordingWidget w("w", log, Rect(10, 20, 30, 40));
    root.add(w);
    w.moveRelative(0, 0);
    EXPECT_TRUE(app.captured.empty());
    w.moveRelative(5, 0);
    EXPECT_EQ((std::vector<Rect>{Rect(10, 20, 30, 40), Rect(15, 20, 30, 40)}), app.captured);
    EXPECT_EQ(15, w.getX());

    // Without a parent the two areas go straight to the application.
    RecordingWidget loose("loose", log, Rect(0, 0, 10, 10));
    app.captured.clear();
    loose.moveTo(3, 4);
    EXPECT_EQ((std::vector<Rect>{Rect(0, 0, 10, 10), Rect(3, 4, 10, 10)}), app.captured);
}

TEST_F(SceneGraph, HitTestFindsTopMostVisibleTouchable)
{
    RecordingWidget low("low", log, Rect(0, 0, 100, 100));
    RecordingWidget high("high", log, Rect(50, 50, 100, 100));
    RecordingWidget label("label", log, Rect(60, 60, 20, 20)); // not touchable, on top
    RecordingWidget hidden("hidden", log, Rect(0, 0, 30, 30));
    Container group;
    group.setPosition(200, 200, 100, 100);
    RecordingWidget inGroup("inGroup", log, Rect(10, 10, 20, 20));
    low.setTouchable(true);
    high.setTouchable(true);
    hidden.setTouchable(true);
    hidden.setVisible(false);
    inGroup.setTouchable(true);
    for (Drawable* d : std::vector<Drawable*>{&low, &high, &label, &hidden, &group})
    {
        root.add(*d);
    }
    group.add(inGroup);

    struct Case
    {
        tw::int16 x, y;
        Drawable* expected;
    };
    const Case cases[] = {
        {75, 75, &high}, // both touchable: the one added later wins
        {65, 65, &high}, // non-touchable label on top lets the touchable one below through
        {10, 10, &low},  // invisible touchable on top is never returned
        {215, 215, &inGroup}, {205, 205, nullptr}, // inside the group, outside its child
        {400, 400, nullptr},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, hit(c.x, c.y)) << c.x << "," << c.y;
    }

    // A touchable container is the answer only where no touchable child lies under the point.
    group.setTouchable(true);
    EXPECT_EQ(&group, hit(205, 205));
    EXPECT_EQ(&inGroup, hit(215, 215));
    // Children of an invisible container are never found.
    group.setVisible(false);
    EXPECT_EQ(nullptr, hit(215, 215));
}

TEST_F(SceneGraph, DrawChainListsOverlappingVisibleLeavesTopMostFirst)
{
    RecordingWidget a("a", log, Rect(0, 0, 100, 100));
    RecordingWidget b("b", log, Rect(10, 10, 100, 100));
    Container group;
    group.setPosition(20, 20, 100, 100);
    RecordingWidget c("c", log, Rect(0, 0, 50, 50));
    RecordingWidget hidden("hidden", log, Rect(0, 0, 50, 50));
    hidden.setVisible(false);
    root.add(a);
    root.add(b);
    root.add(group);
    group.add(c);
    group.add(hidden);

    Drawable* head = nullptr;
    root.setupDrawChain(Rect(0, 0, 800, 480), &head);
    EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), chainNames(head));

    head = nullptr;
    root.setupDrawChain(Rect(500, 300, 10, 10), &head);
    EXPECT_EQ(nullptr, head);

    head = nullptr;
    root.setupDrawChain(Rect(0, 0, 15, 15), &head); // only a and b overlap it
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), chainNames(head));

    // Building a chain resets the per-pass caches, so a move between passes is picked up.
    EXPECT_EQ(Rect(10, 10, 100, 100), b.getCachedVisibleRect());
    EXPECT_EQ(10, b.getCachedAbsX());
    b.setXY(30, 40);
    EXPECT_EQ(10, b.getCachedAbsX()); // stale within the pass
    head = nullptr;
    root.setupDrawChain(Rect(0, 0, 800, 480), &head);
    EXPECT_EQ(30, b.getCachedAbsX());
    EXPECT_EQ(40, b.getCachedAbsY());
    EXPECT_EQ(Rect(30, 40, 100, 100), b.getCachedVisibleRect());
}

TEST_F(SceneGraph, PlainContainerDrawingVisitsVisibleChildrenInListOrder)
{
    RecordingWidget a("a", log, Rect(0, 0, 100, 100));
    RecordingWidget b("b", log, Rect(50, 50, 100, 100));
    RecordingWidget hidden("hidden", log, Rect(0, 0, 100, 100));
    RecordingWidget far("far", log, Rect(500, 0, 10, 10));
    hidden.setVisible(false);
    root.add(a);
    root.add(b);
    root.add(hidden);
    root.add(far);
    root.draw(Rect(40, 40, 20, 20));
    EXPECT_EQ((DrawLog{{"a", Rect(40, 40, 20, 20)}, {"b", Rect(0, 0, 10, 10)}}), log);

    log.clear();
    root.setVisible(false);
    root.draw(Rect(0, 0, 800, 480));
    EXPECT_TRUE(log.empty());
}

class ContainerList : public SceneGraph
{
protected:
    ContainerList() : a("a", log), b("b", log), c("c", log), d("d", log) {}

    std::vector<std::string> children()
    {
        std::vector<std::string> names;
        for (Drawable* x = root.getFirstChild(); x; x = x->getNextSibling())
        {
            names.push_back(static_cast<RecordingWidget*>(x)->name);
            EXPECT_EQ(&root, x->getParent());
        }
        return names;
    }

    RecordingWidget a, b, c, d;
};

TEST_F(ContainerList, AddRefusesSelfForeignAndDuplicateChildren)
{
    root.add(a);
    root.add(b);
    root.add(a); // already a child
    root.add(root);
    Container other;
    other.add(c);
    root.add(c); // has another parent
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), children());
    EXPECT_EQ(&other, c.getParent());
    EXPECT_EQ(nullptr, root.getParent());
    EXPECT_TRUE(root.contains(b));
    EXPECT_FALSE(root.contains(c));
}

TEST_F(ContainerList, InsertPlacesAfterPreviousOrAtTheBottom)
{
    root.insert(&b, a); // empty container: same as add
    EXPECT_EQ((std::vector<std::string>{"a"}), children());
    root.insert(nullptr, b);
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), children());
    root.insert(&a, c); // after the last child: same as add
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), children());
    root.insert(&b, d);
    EXPECT_EQ((std::vector<std::string>{"b", "d", "a", "c"}), children());

    RecordingWidget stranger("stranger", log), e("e", log);
    root.insert(&stranger, e); // previous is not a child: nothing happens
    EXPECT_EQ(nullptr, e.getParent());
    EXPECT_EQ(4u, children().size());
}

TEST_F(ContainerList, InsertOfAChildAlreadyListedChangesNothing)
{
    // Relinking a listed child would cut the list short or close it into a cycle.
    root.add(a);
    root.add(b);
    root.add(c);
    root.insert(&a, c);
    root.insert(&c, a);
    root.insert(nullptr, b);
    root.insert(&b, b);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), children());
}

TEST_F(ContainerList, RemoveUnlinkAndRemoveAll)
{
    root.add(a);
    root.add(b);
    root.add(c);
    root.remove(d); // not a child
    root.remove(b);
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), children());
    EXPECT_EQ(nullptr, b.getParent());
    EXPECT_EQ(nullptr, b.getNextSibling());
    root.remove(a);
    EXPECT_EQ((std::vector<std::string>{"c"}), children());

    root.add(a);
    root.unlink(); // forgets the children, leaves their links alone
    EXPECT_EQ(nullptr, root.getFirstChild());
    EXPECT_EQ(&root, c.getParent());
    EXPECT_EQ(&a, c.getNextSibling());

    Container other;
    other.add(b);
    other.add(d);
    other.removeAll();
    EXPECT_EQ(nullptr, other.getFirstChild());
    EXPECT_EQ(nullptr, b.getParent());
    EXPECT_EQ(nullptr, b.getNextSibling());
    EXPECT_EQ(nullptr, d.getParent());
}

TEST_F(ContainerList, ContainedAreaIgnoresEmptyChildren)
{
    a.setPosition(10, 10, 0, 50);
    b.setPosition(300, 10, 20, 0);
    root.add(a);
    root.add(b);
    EXPECT_EQ(Rect(0, 0, 0, 0), root.getContainedArea());
    c.setPosition(20, 30, 10, 10);
    d.setPosition(100, 5, 10, 10);
    d.setVisible(false); // counted all the same
    root.add(c);
    root.add(d);
    EXPECT_EQ(Rect(20, 5, 90, 35), root.getContainedArea());
    EXPECT_EQ(Rect(0, 0, 0, 0), root.getSolidRect());
}

TEST_F(ContainerList, ForEachChildAndMoveChildrenRelative)
{
    a.setPosition(0, 0, 10, 10);
    b.setPosition(20, 0, 10, 10);
    root.add(a);
    root.add(b);
    struct Collector
    {
        void visit(Drawable& d) { seen.push_back(static_cast<RecordingWidget&>(d).name); }
        std::vector<std::string> seen;
    } collector;
    tw::Callback<Collector, Drawable&> cb(&collector, &Collector::visit);
    root.forEachChild(&cb);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), collector.seen);

    root.moveChildrenRelative(1, 2);
    EXPECT_EQ(Rect(1, 2, 10, 10), a.getRect());
    EXPECT_EQ(Rect(21, 2, 10, 10), b.getRect());
    EXPECT_EQ(4u, app.captured.size()); // old and new area of each child
}

} // namespace
