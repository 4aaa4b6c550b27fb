# The Windows backend of kolbix_platform: SetupAPI and hid.dll for the HID devices, the COM
# ports and USB disks through SetupAPI and the configuration manager, device notifications on
# a message-only window.
target_sources(kolbix_platform PRIVATE
  windows/device_errors_windows.cpp
)
target_link_libraries(kolbix_platform PRIVATE setupapi hid cfgmgr32)
