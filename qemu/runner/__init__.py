"""Runs the driver image inside U-Boot's UEFI under QEMU and compares each
scenario with dxesim."""
