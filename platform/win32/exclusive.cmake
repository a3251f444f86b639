# src/exclusive: how a device is kept from two programs at once beyond its own descriptor: the
# UUCP lock files of Linux's modem programs, and the processes /proc shows holding it.
target_sources(quorvant_win32 PRIVATE
  src/exclusive/device_holders.cpp
  src/exclusive/uucp_lock.cpp
)
