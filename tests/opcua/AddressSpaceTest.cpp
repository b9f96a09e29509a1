/*
 * Checks that AddressSpace keeps the references of an item folder and of BaseDataVariableType
 * complete and in order while many items are removed and added again. targets lists a node's
 * references of one type and direction by name, so expectations can be written as item names.
 * Namespace-zero lists are recorded before any item arrives and compared again once all items are
 * gone.
 */
#include "opcua/AddressSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace opcua;

namespace {

// The targets of a node's references of one type and direction, in order.
std::vector<std::string> targets(const AddressSpace& space, const NodeId& node, uint32_t type,
                                 bool forward) {
    std::vector<std::string> out;
    const Node* found = space.find(node);
    // A missing node gives an empty list.
    if (found == nullptr) {
        return out;
    }
    for (const Reference& ref : found->references) {
        if (ref.isForward == forward && ref.typeId == NodeId(0, type)) {
            // Item-namespace targets are shown by their text and others by toString, so one list
            // may mix both forms.
            out.push_back(ref.target.namespaceIndex == kItemNamespace ? ref.target.text
                                                                      : ref.target.toString());
        }
    }
    return out;
}

std::string Item(int i) {
    return "Dev.V" + std::to_string(i);
}

} // namespace

// A folder of many items emptied in different orders, some items kept and the others added
// again: the folder and the items' type list keep exactly the items there are, in order.
TEST(AddressSpaceTest, RemovingManyItemsKeepsEveryOtherReferenceInOrder) {
    constexpr int kItems = 300;
    // Every Dev.V item is expected to be organized by this folder.
    const NodeId folder(kItemNamespace, "Dev");
    const NodeId variableType(0, Ns0::BaseDataVariableType);
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        AddressSpace space;
        addNamespaceZero(space, ServerDescription{});
        const NodeId objects(0, Ns0::ObjectsFolder);
        const std::vector<std::string> objectsBefore =
            targets(space, objects, Ns0::Organizes, true);
        const std::vector<std::string> typeBefore =
            targets(space, variableType, Ns0::HasTypeDefinition, false);
        for (int i = 0; i < kItems; ++i) {
            ASSERT_NE(space.addItem(Item(i), i + 1, NodeId(0, Ns0::Int32), -1, 3), nullptr);
        }
        std::vector<int> removal(kItems);
        for (int i = 0; i < kItems; ++i) {
            // Order 0 removes in ascending order, order 1 in descending order, and order 2 by i *
            // 7 mod 300. Since 7 shares no factor with 300, order 2 still visits each index once,
            // scattered; for example, i = 43 gives 301 mod 300 = 1.
            removal[i] = order == 0 ? i : order == 1 ? kItems - 1 - i : (i * 7) % kItems;
        }
        std::vector<std::string> kept;
        for (const int i : removal) {
            // Multiples of 5 stay: 60 of the 300 items.
            if (i % 5 != 0) {
                space.removeItem(Item(i));
            }
        }
        for (int i = 0; i < kItems; i += 5) {
            kept.push_back(Item(i));
        }
        EXPECT_EQ(targets(space, folder, Ns0::Organizes, true), kept);
        std::vector<std::string> typeList = typeBefore;
        typeList.insert(typeList.end(), kept.begin(), kept.end());
        // The items follow the type's earlier references, in the order the kept ones were first
        // added.
        EXPECT_EQ(targets(space, variableType, Ns0::HasTypeDefinition, false), typeList);

        // Added again, the items come after the ones kept, each once.
        for (int i = 0; i < kItems; ++i) {
            if (i % 5 != 0) {
                // Re-added items are appended after the kept ones, not put back in their old
                // places.
                ASSERT_NE(space.addItem(Item(i), i + 1, NodeId(0, Ns0::Int32), -1, 3), nullptr);
                kept.push_back(Item(i));
            }
        }
        EXPECT_EQ(targets(space, folder, Ns0::Organizes, true), kept);

        for (int i = 0; i < kItems; ++i) {
            space.removeItem(Item(i));
        }
        // Removing the last item removes the folder as well, and Objects and the type list return
        // to their recorded lists.
        EXPECT_EQ(space.find(folder), nullptr);
        EXPECT_EQ(targets(space, objects, Ns0::Organizes, true), objectsBefore);
        EXPECT_EQ(targets(space, variableType, Ns0::HasTypeDefinition, false), typeBefore);
    }
}
