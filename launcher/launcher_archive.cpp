// The data archive that velmor.exe carries after its program, as the DOS program carried it after
// its image: here in an allocated section of the program file of its own (".velmor.appended"),
// which strip and objcopy --only-keep-debug leave in place. The DOS file layer opens velmor.exe as
// its bytes up to that section's end, so every reader finds the archive as the file's last bytes.
asm(".pushsection .velmor.appended,\"a\",@progbits\n"
    ".incbin \"" VELMOR_ARCHIVE_FILE "\"\n"
    ".popsection\n");
