/* The version block of the driver library, found in the library file by the
 * version-info service: a marker followed by the file version text. */
__attribute__((used, visibility("hidden"))) const char zem_version_block[] = "ZEMVERSIONINFO\0FileVersion=58.5.0.1038";
