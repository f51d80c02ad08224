message(STATUS "windows module: pending")
