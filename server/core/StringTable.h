#pragma once

#include <QString>

namespace opckvrn {

// Every text of the string table by name. The number is the text's key in the table (Italian at
// the number, English at number + 10000) and stays as it always was.
enum class Text : int {
    // The program's name: window title and tree root.
    OpcServer = 101,

    // Menu captions: ask for them with caption(), not Testo().
    MenuProjects = 102,
    MenuNewConfiguration = 103,
    MenuOpenConfiguration = 104,
    MenuSaveConfiguration = 105,
    MenuSaveConfigurationAs = 106,
    MenuExit = 107,
    MenuConfiguration = 108,
    MenuAddDevice = 109,
    MenuGroupTimes = 110,
    MenuImportVariables = 111,
    MenuAddVariable = 112,
    MenuDebug = 113,
    MenuDebugOn = 114,
    MenuDebugOff = 115,
    MenuVariables = 116,
    MenuEnableParametersEdit = 117,
    MenuEditProperties = 118,
    MenuDeleteVariable = 119,
    MenuLanguage = 120,
    MenuItalian = 121,
    MenuEnglish = 122,
    MenuHelp = 123,
    MenuHelpContents = 124,
    MenuAbout = 125,
    MenuActivateParametersEdit = 130,

    // Messages and their titles.
    VariableNameOrAddressMissing = 500,
    VariableAlreadyDefined = 501,
    ConfigurationFileError = 502,
    VariableCountMismatch = 503,
    ChooseImportFileOrCancel = 505,
    SelectedFileError = 506,
    SystemVariablesNotEditable = 507,
    DeleteError = 508,
    ProjectFileCorrupted = 509,
    ServerErrorTitle = 510,
    FileNameError = 511,
    Error = 512,
    SettingsFileError = 513,
    LogFileError = 514,
    InvalidName = 515,
    NotDuringVariableEdit = 516,
    DeviceReadTitle = 517,
    ConfirmDelete = 518,
    DeleteOperationTitle = 519,
    ClientsDoNotClose = 520,
    ClientErrorTitle = 521,
    ClientsWillBeDisconnected = 522,
    ClientsConnectedTitle = 523,
    NoEditWithClientsConnected = 524,
    EditConfigurationTitle = 525,
    ConnectionTimeoutExpired = 526,
    AddressOrLoginError = 527,
    DeviceAlreadyDefined = 528,
    DeviceNameError = 529,
    TrayIconActiveNoChange = 530,
    TrayIconAlreadyShown = 531,
    TrayIconNotSet = 532,
    ConfigurationErrorTitle = 533,

    // Window titles, captions, headers, status-line and diagnostic texts.
    ServerDiagnostics = 600,
    Variables = 601,
    VariableAddressCaption = 603,
    ValueHeader = 604,
    TypeCaption = 605,
    RightsHeader = 606,
    DeviceHeader = 607,
    GroupHeader = 608,
    DescriptionHeader = 609,
    InitialisationCorrect = 610,
    CreatedByServer = 611,
    ProjectPrefix = 612,
    CreatedByConfiguration = 615,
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
    DebugActive = 636,
    DebugInactive = 637,
    ReadDeviceVariablesTitle = 638,
    DeviceNameCaption = 639,
    DeviceAddressCaption = 640,
    UserNameCaption = 641,
    PasswordCaption = 642,
    TimeoutCaption = 643,
    CloseButton = 645,
    DeviceReadStarted = 646,
    DeviceReading = 647,
    OperationFinished = 648,
    GroupTimesTitle = 650,
    CancelButton = 651,
    Ok = 652,
    DeviceCountCaption = 653,
    ChooseImportFileCaption = 654,
    ChooseVariablesFileTitle = 656,
    ManualVariableTitle = 657,
    OpenConfigurationTitle = 658,
    ImportVariablesTitle = 659,
    WriteTimeCaption = 660,
    AccessRightsCaption = 661,
    ReadGroupCaption = 662,
    DeviceDataTitle = 663,
    VariablePropertiesTitle = 665,
    ReadOnly = 666,
    ReadWrite = 667,
    GroupTitle = 668,
    Group1 = 669,
    Group2 = 670,
    Group3 = 671,
    NotRead = 672,
    NewDeviceNamePrompt = 673,
    NewDeviceNameTitle = 674,
    CreatedByUser = 675,
    MemoryFileFilter = 676,
    OpenConfigurationFilter = 677,
    SaveConfigurationTitle = 678,
    SaveConfigurationFilter = 679,
    ReadBufferError = 680,
    CreatedVariablesCount = 682,
    ReadErrorNetworkDown = 683,
    WriteTimedOut = 686,
    DebugOptionsTitle = 687,
    ReadsFilter = 688,
    WritesFilter = 689,
    ConfigurationFilter = 690,
    ReadTimeoutEditCaption = 691,
    TypeOrDeviceAddressMissing = 694,
    VariableNameCaption = 695,
    ArrayElementsCaption = 696,
    ByteCountCaption = 697,
    ClearLogButton = 698,
    PacketSizeCaption = 699,
    RuntimeConnectionCaption = 702,
    RuntimeRequired = 703,
    RuntimeInstalled = 704,
    PppStationMissing = 705,
    SingleVariablesCommandPrefix = 706,
    CommandPrefix = 707,
    PppPropertyTitle = 708,
    PppEnabledCaption = 709,
    DeviceIpAddressCaption = 800,
    DoubleClickToClose = 801,
    SaveConfigurationQuestion = 802,
    ClosingApplicationTitle = 803,
    ReadingConfiguration = 804,
    ConfigurationRead = 805,
    WritingConfiguration = 806,
    ConfigurationWritten = 807,
    TypeChangeForbidden = 809,
    AboutTitle = 816,
    Version = 817,

    // Texts of our own.
    ParallelDevicesCaption = 1960,
    DemoteAfterCaption = 1961,
    DemoteForCaption = 1962,
    DeviceDemoted = 1963, // %1 device, %2 time of day, %3 failed reads
    DeviceRecovered = 1964,
    VariableCapacityReached = 1990,
    BackButton = 1991,
    ForwardButton = 1992,
    ContentsButton = 1993,
    LegalNotice = 1994,
    NotAWholeNumber = 1995,
};

// A menu caption: the text with its mnemonic ("&"), the help shown on the status line when
// the item is hovered, and the name of its icon (empty for none).
struct Caption {
    QString text;
    QString help;
    QString icon;

    bool operator==(const Caption&) const = default;
};

// The text in the current language. For a menu caption it is "text|@help|#icon", parts that
// are empty left out, as the table kept captions before they had parts of their own.
QString Testo(Text id);
// The caption in the current language; empty for a text that is not a caption.
Caption caption(Text id);
// The Italian text whatever the language: what the event log records.
QString fixedText(Text id);
// The text numbered exactly n (no language offset, English at n + 10000); empty when there is
// none. For checks of the table itself.
QString fixedText(int n);

} // namespace opckvrn
