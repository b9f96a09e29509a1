#pragma once

#include <QString>

namespace opckvrn {

// Texts of the string table by name (the number stays the key of the table and of the
// English text, number + 10000). Texts not named yet are still asked for by number.
enum class Text : int {
    ChooseImportFileOrCancel = 505,
    SelectedFileError = 506,
    ProjectFileCorrupted = 509,
    ServerErrorTitle = 510,
    Error = 512,
    ClientsDoNotClose = 520,
    ClientErrorTitle = 521,
    ClientsWillBeDisconnected = 522,
    ClientsConnectedTitle = 523,
    NoEditWithClientsConnected = 524,
    EditConfigurationTitle = 525,
    VariableAddressCaption = 603,
    TypeCaption = 605,
    ServerParametersTitle = 616,
    ServerUpdateTimeCaption = 618,
    Group1TimeCaption = 619,
    Group2TimeCaption = 620,
    Group3TimeCaption = 621,
    WriteTimeoutCaption = 622,
    ReadTimeoutCaption = 623,
    StartMinimisedCaption = 624,
    ClientsInformationTitle = 628,
    ConnectedCountCaption = 629,
    WritesCountCaption = 630,
    ReadsCountCaption = 631,
    TimeHeader = 632,
    DeviceMessageHeader = 633,
    DeviceNameCaption = 639,
    DeviceAddressCaption = 640,
    UserNameCaption = 641,
    PasswordCaption = 642,
    TimeoutCaption = 643,
    CloseButton = 645,
    DeviceReadStarted = 646,
    DeviceReading = 647,
    OperationFinished = 648,
    CancelButton = 651,
    DeviceCountCaption = 653,
    ChooseImportFileCaption = 654,
    ChooseVariablesFileTitle = 656,
    WriteTimeCaption = 660,
    AccessRightsCaption = 661,
    ReadGroupCaption = 662,
    DeviceDataTitle = 663,
    NewDeviceNamePrompt = 673,
    NewDeviceNameTitle = 674,
    MemoryFileFilter = 676,
    SaveConfigurationTitle = 678,
    DebugOptionsTitle = 687,
    ReadsFilter = 688,
    WritesFilter = 689,
    ConfigurationFilter = 690,
    ReadTimeoutEditCaption = 691,
    VariableNameCaption = 695,
    ArrayElementsCaption = 696,
    ClearLogButton = 698,
    PacketSizeCaption = 699,
    RuntimeConnectionCaption = 702,
    RuntimeRequired = 703,
    RuntimeInstalled = 704,
    PppEnabledCaption = 709,
    DeviceIpAddressCaption = 800,
    DoubleClickToClose = 801,
};

// The text numbered n in the current language: Italian as n, English as n + 10000.
QString Testo(int n);
inline QString Testo(Text id) {
    return Testo(static_cast<int>(id));
}
// The text numbered exactly n (no language offset); empty when there is none.
QString FixedText(int n);

} // namespace opckvrn
