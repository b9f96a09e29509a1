/*
 * Tests the conversions between toolbox::Variant and opcua::Variant. toUa chooses a UA built-in
 * type and the array flag for each program value. fromUa turns a client's UA value into an item's
 * VT code and gives nullopt when the value does not fit. toItemType does the same for updates
 * coming from the program. The parameterised tables name each case, so a failing row shows by name
 * in the test output.
 */
#include "server/uatoolkit/UaValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace opckvrn::uavalues;
using opcua::BuiltinType;
using toolbox::Variant;
using toolbox::VarType;

namespace {

// Every call here passes elements of the stated type, so the optional from Variant::arrayOf is
// taken as present.
Variant arrayOf(VarType element, std::vector<Variant> values) {
    return *Variant::arrayOf(element, std::move(values));
}

} // namespace

struct TypeCase {
    const char* name;
    Variant value;
    BuiltinType uaType;
    bool uaArray;
};

class ToUaTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ToUaTypes, TypeAndRoundTrip) {
    const TypeCase& c = GetParam();
    const opcua::Variant ua = toUa(c.value);
    EXPECT_EQ(ua.type(), c.uaType);
    EXPECT_EQ(ua.isArray, c.uaArray);
    // Passing the original VT code back is what restores types that UA lacks. Currency travels as
    // Double and Error as Int32, and only the VT code turns them back into currency and error.
    const std::optional<Variant> back = fromUa(ua, c.value.vtCode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.value) << back->display(QLocale::c()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToUaTypes,
    ::testing::Values(
        TypeCase{"I2", Variant(std::int16_t{-12}), BuiltinType::Int16, false},
        TypeCase{"I4", Variant(std::int32_t{70000}), BuiltinType::Int32, false},
        TypeCase{"R4", Variant(1.5f), BuiltinType::Float, false},
        TypeCase{"R8", Variant(-2.25), BuiltinType::Double, false},
        TypeCase{"Currency", Variant::currency(123456789), BuiltinType::Double, false},
        TypeCase{"Date", Variant::date(45292.5), BuiltinType::DateTime, false},
        TypeCase{"DateBefore1900", Variant::date(-1.25), BuiltinType::DateTime, false},
        TypeCase{"String", Variant(QStringLiteral("città €")), BuiltinType::String, false},
        TypeCase{"Error", Variant::error(-2147352572), BuiltinType::Int32, false},
        TypeCase{"BoolTrue", Variant(true), BuiltinType::Boolean, false},
        TypeCase{"BoolFalse", Variant(false), BuiltinType::Boolean, false},
        TypeCase{"UI1", Variant(std::uint8_t{255}), BuiltinType::Byte, false},
        TypeCase{"Empty", Variant(), BuiltinType::Null, false},
        TypeCase{"ArrayI2",
                 arrayOf(VarType::I2, {Variant(std::int16_t{1}), Variant(std::int16_t{-2})}),
                 BuiltinType::Int16, true},
        TypeCase{"ArrayI4", arrayOf(VarType::I4, {Variant(std::int32_t{100000})}),
                 BuiltinType::Int32, true},
        TypeCase{"ArrayR4", arrayOf(VarType::R4, {Variant(0.5f), Variant(2.0f), Variant(-1.0f)}),
                 BuiltinType::Float, true},
        TypeCase{"EmptyArrayI4", Variant::array(VarType::I4, 0), BuiltinType::Int32, true},
        TypeCase{
            "ArrayVariant",
            arrayOf(VarType::Variant, {Variant(std::int16_t{1}), Variant(QStringLiteral("x"))}),
            BuiltinType::Variant, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToUa, ValuesTravelUnchanged) {
    EXPECT_EQ(*toUa(Variant(std::int32_t{-5})).scalar<std::int32_t>(), -5);
    EXPECT_EQ(*toUa(Variant::currency(15000)).scalar<double>(), 1.5);
    EXPECT_EQ(*toUa(Variant(QStringLiteral("è"))).scalar<std::string>(), "\xC3\xA8");
    EXPECT_EQ(*toUa(Variant::error(7)).scalar<std::int32_t>(), 7);
    // 2024-01-01 12:00 UTC.
    EXPECT_EQ(toUa(Variant::date(45292.5)).scalar<opcua::DateTime>()->toUnixMs(), 1704110400000LL);
    const opcua::Variant array = toUa(arrayOf(VarType::I2, {Variant(std::int16_t{3})}));
    const auto* ints = array.array<std::int16_t>();
    ASSERT_TRUE(ints);
    EXPECT_EQ(*ints, std::vector<std::int16_t>{3});
}

struct WriteCase {
    const char* name;
    opcua::Variant written;
    // These are VT numbers, as the case names show: 0 empty, 2 I2, 3 I4, 6 currency, 7 date, 10
    // error, 12 variant and 17 UI1. kArrayFlag added to one marks an array of that type.
    std::uint16_t itemVt;
    std::optional<Variant> expected;
};

class FromUaWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FromUaWrites, ToItemType) {
    const WriteCase& c = GetParam();
    const std::optional<Variant> got = fromUa(c.written, c.itemVt);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
        EXPECT_EQ(*got, *c.expected) << got->display(QLocale::c()).toStdString();
    }
}

constexpr std::uint16_t kArray = toolbox::kArrayFlag;

INSTANTIATE_TEST_SUITE_P(
    Table, FromUaWrites,
    ::testing::Values(
        WriteCase{"Int16", opcua::Variant::scalar<std::int16_t>(7), 2, Variant(std::int16_t{7})},
        WriteCase{"Int16Overflow", opcua::Variant::scalar<std::int32_t>(40000), 2, std::nullopt},
        WriteCase{"CurrencyRounds", opcua::Variant::scalar(1.23456), 6, Variant::currency(12346)},
        WriteCase{"CurrencyOverflow", opcua::Variant::scalar(1e300), 6, std::nullopt},
        WriteCase{"ErrorCode", opcua::Variant::scalar<std::int32_t>(-1), 10, Variant::error(-1)},
        WriteCase{"ByteOverflow", opcua::Variant::scalar<std::int32_t>(256), 17, std::nullopt},
        WriteCase{"VariantTakesUInt32", opcua::Variant::scalar<std::uint32_t>(4000000000u), 12,
                  Variant(4000000000.0)},
        WriteCase{"VariantTakesSByte", opcua::Variant::scalar<std::int8_t>(-3), 0,
                  Variant(std::int16_t{-3})},
        WriteCase{"EmptyTakesNull", opcua::Variant(), 0, Variant()},
        WriteCase{"ScalarForArray", opcua::Variant::scalar<std::int16_t>(1), kArray | 2,
                  std::nullopt},
        WriteCase{"ArrayForScalar", opcua::Variant::array<std::int16_t>({1}), 2, std::nullopt},
        WriteCase{"Int32ArrayToI2ArrayOverflow", opcua::Variant::array<std::int32_t>({1, 99999}),
                  kArray | 2, std::nullopt},
        WriteCase{
            "Int32ArrayToI2Array", opcua::Variant::array<std::int32_t>({1, -9}), kArray | 2,
            *Variant::arrayOf(VarType::I2, {Variant(std::int16_t{1}), Variant(std::int16_t{-9})})},
        WriteCase{"DateBefore1601", opcua::Variant::scalar(opcua::DateTime{-5}), 7,
                  Variant::date(-109205.0)},
        WriteCase{"NotANumber", opcua::Variant::string("abc"), 3, std::nullopt},
        WriteCase{"GuidIsNoValue", opcua::Variant::scalar(opcua::Guid{}), 12, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemType, UpdatesConvertToTheItemsType) {
    // toItemType narrows I4 5 to I2 when it fits and refuses 70000. A variant item (12) keeps the
    // I4. 2.5 becomes currency 25000 and I2 3 becomes error 3. A scalar for an R4 array item is
    // refused.
    EXPECT_EQ(*toItemType(Variant(std::int32_t{5}), 2), Variant(std::int16_t{5}));
    EXPECT_FALSE(toItemType(Variant(std::int32_t{70000}), 2));
    EXPECT_EQ(*toItemType(Variant(std::int32_t{5}), 12), Variant(std::int32_t{5}));
    EXPECT_EQ(*toItemType(Variant(2.5), 6), Variant::currency(25000));
    EXPECT_EQ(*toItemType(Variant(std::int16_t{3}), 10), Variant::error(3));
    EXPECT_FALSE(toItemType(Variant(std::int16_t{3}), kArray | 3));
}
