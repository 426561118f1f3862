#include "render/visual_tree.hpp"

#include <gtest/gtest.h>

#include <string>

namespace glim {
namespace {

// A surface is any handle that tests as true; an int will do.
using Tree = VisualTree<int>;

// What a compositor would paint, as "id@x,y*alpha" bottom to top.
std::string painted(const Tree& tree, double now = 0.0) {
  std::string out;
  tree.for_each_shown(now, [&](VisualId id, const Tree::Visual&, double x, double y, double a) {
    out += std::to_string(id) + "@" + std::to_string(static_cast<int>(x)) + "," +
           std::to_string(static_cast<int>(y)) + "*" + std::to_string(static_cast<int>(a * 100)) +
           " ";
  });
  return out;
}

VisualId make(Tree& tree, uint32_t w = 10, uint32_t h = 10) {
  const VisualId id = tree.create();
  Tree::Visual* v = tree.find(id);
  v->surface = 1;
  tree.surface_made(*v, w, h);
  return id;
}

TEST(VisualTree, KeepsATreeWhateverTheChildListsSay) {
  Tree tree;
  const VisualId a = make(tree), b = make(tree), c = make(tree);
  tree.set_offset(a, 5, 0);
  ASSERT_TRUE(tree.set_children(Tree::kCaps, std::vector<VisualId>{a, b}));
  // Unknown ids, a fixed layer, the parent itself, an ancestor and repeats are left out; b
  // moves from the caps container to a.
  ASSERT_TRUE(tree.set_children(a, std::vector<VisualId>{999, Tree::kDock, a, b, b, c}));
  EXPECT_EQ(tree.find(a)->children, (std::vector<VisualId>{b, c}));
  EXPECT_EQ(tree.find(Tree::kCaps)->children, (std::vector<VisualId>{a}));
  EXPECT_TRUE(tree.set_children(c, std::vector<VisualId>{a}));  // a is c's ancestor
  EXPECT_TRUE(tree.find(c)->children.empty());
  EXPECT_EQ(painted(tree), "16@5,0*100 17@5,0*100 18@5,0*100 ");
  EXPECT_FALSE(tree.set_children(999, std::vector<VisualId>{a}));

  // Releasing a visual takes it out of its parent and leaves its children without one, so
  // they can be placed again.
  EXPECT_TRUE(tree.release(a));
  EXPECT_TRUE(tree.find(Tree::kCaps)->children.empty());
  EXPECT_EQ(tree.find(b)->parent, kNoVisual);
  EXPECT_EQ(painted(tree), "");
  ASSERT_TRUE(tree.set_children(Tree::kDock, std::vector<VisualId>{b}));
  EXPECT_EQ(painted(tree), "17@0,0*100 ");
  EXPECT_FALSE(tree.release(Tree::kFlakes));
  EXPECT_FALSE(tree.release(a));
}

TEST(VisualTree, PaintsOffsetsOpacityVisibilityAndCurvesFromTheirCommit) {
  Tree tree;
  const VisualId parent = make(tree), child = make(tree), hidden = make(tree);
  ASSERT_TRUE(tree.set_children(Tree::kCaps, std::vector<VisualId>{parent, hidden}));
  ASSERT_TRUE(tree.set_children(parent, std::vector<VisualId>{child}));
  tree.set_offset(Tree::kCaps, 100, 0);
  tree.set_offset(parent, 10, 20);
  tree.set_offset(child, 1, 2);
  tree.set_opacity(parent, 0.5);
  tree.set_opacity(child, 1.7);  // clamped
  tree.set_visible(hidden, false);
  EXPECT_EQ(painted(tree), "16@110,20*50 17@111,22*50 ");

  OpacityCurve ramp;
  ramp.segments = {CubicSegment{0.0, 0.0, 1.0, 0.0, 0.0}, CubicSegment{1.0, 1.0, 0.0, 0.0, 0.0}};
  EXPECT_TRUE(tree.commit(5.0));
  EXPECT_FALSE(tree.commit(5.0));
  tree.set_opacity_animation(child, ramp);
  EXPECT_TRUE(tree.commit(10.0));
  EXPECT_TRUE(tree.commit(11.0));  // a curve runs
  EXPECT_EQ(painted(tree, 10.5), "16@110,20*50 17@111,22*25 ");
  tree.set_opacity(child, 1.0);  // a set opacity ends the curve
  EXPECT_TRUE(tree.commit(12.0));
  EXPECT_FALSE(tree.commit(13.0));
}

TEST(VisualTree, DamageIsWhereThePictureChanged) {
  struct Case {
    const char* what;
    void (*change)(Tree&, VisualId a, VisualId b);
    ScreenBox damage;
  };
  // a: 10x10 at (10, 10); b: 20x10 at (50, 10), above a; the overlay is 100 x 80.
  const Case cases[] = {
      {"nothing", [](Tree&, VisualId, VisualId) {}, {}},
      {"a moved", [](Tree& t, VisualId a, VisualId) { t.set_offset(a, 12, 30); }, {10, 10, 22, 40}},
      {"b faded", [](Tree& t, VisualId, VisualId b) { t.set_opacity(b, 0.5); }, {50, 10, 70, 20}},
      {"a drawn",
       [](Tree& t, VisualId a, VisualId) { t.surface_drawn(*t.find(a)); },
       {10, 10, 20, 20}},
      {"b hidden",
       [](Tree& t, VisualId, VisualId b) { t.set_visible(b, false); },
       {50, 10, 70, 20}},
      {"a released", [](Tree& t, VisualId a, VisualId) { t.release(a); }, {10, 10, 20, 20}},
      {"b off the edge",
       [](Tree& t, VisualId, VisualId b) { t.set_offset(b, 90, 75); },
       {50, 10, 100, 80}},
      {"restacked",
       [](Tree& t, VisualId a, VisualId b) {
         t.set_children(Tree::kCaps, std::vector<VisualId>{b, a});
       },
       {10, 10, 70, 20}},
      {"flakes drawn (scaled by 2, filtered)",
       [](Tree& t, VisualId, VisualId) {
         Tree::Visual* f = t.find(Tree::kFlakes);
         f->surface = 1;
         t.surface_made(*f, 5, 5);
         t.set_offset(Tree::kFlakes, 30, 40);
       },
       {28, 38, 42, 52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    const VisualId a = make(tree), b = make(tree, 20, 10);
    tree.set_offset(a, 10, 10);
    tree.set_offset(b, 50, 10);
    ASSERT_TRUE(tree.set_children(Tree::kCaps, std::vector<VisualId>{a, b}));
    EXPECT_EQ(tree.take_damage(0.0, 100, 80), (ScreenBox{0, 0, 100, 80}));  // the first frame
    EXPECT_TRUE(tree.take_damage(0.0, 100, 80).empty());
    c.change(tree, a, b);
    EXPECT_EQ(tree.take_damage(0.0, 100, 80), c.damage);
  }
}

TEST(VisualTree, ARunningCurveDamagesOnlyWhileItsValueMoves) {
  Tree tree;
  const VisualId glow = make(tree, 4, 4);
  tree.set_offset(glow, 20, 30);
  ASSERT_TRUE(tree.set_children(Tree::kCaps, std::vector<VisualId>{glow}));
  OpacityCurve ramp;
  ramp.segments = {CubicSegment{0.0, 0.0, 1.0, 0.0, 0.0}, CubicSegment{1.0, 1.0, 0.0, 0.0, 0.0}};
  tree.set_opacity_animation(glow, ramp);
  tree.commit(0.0);
  tree.take_damage(0.0, 100, 100);
  EXPECT_EQ(tree.take_damage(0.5, 100, 100), (ScreenBox{20, 30, 24, 34}));
  EXPECT_EQ(tree.take_damage(2.0, 100, 100), (ScreenBox{20, 30, 24, 34}));
  EXPECT_TRUE(tree.take_damage(3.0, 100, 100).empty());  // held at 1
}

}  // namespace
}  // namespace glim
