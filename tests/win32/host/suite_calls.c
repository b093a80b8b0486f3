/*
 * The suite half of the host (host.h): compiled with -mrtd, it calls the
 * driver, the tag engine and the localisation library only through what
 * their headers declare, found at run time.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "host.h"
#include "zemiftif.h"
#include "zemlocn.h"
#include "zemtiffn.h"

/* Tag numbers of the TIFF standard. */
enum { kTagImageWidth = 256, kTagImageDescription = 270 };

/* The tag engine's functions, each found by its number. */
static struct {
  /* Each field takes its type, calling convention included, from the header's declaration.
     __typeof__ does not evaluate its operand, so naming a function here creates no link to the
     library. Keep function pointers as the struct's sole members: find_engine walks it as an array
     of them. */
  __typeof__(&ZemtTagNew) TagNew;
  __typeof__(&ZemtTagFree) TagFree;
  __typeof__(&ZemtTagSnapshot) TagSnapshot;
  __typeof__(&ZemtTagRollback) TagRollback;
  __typeof__(&ZemtTagCommit) TagCommit;
  __typeof__(&ZemtTagGetId) TagGetId;
  __typeof__(&ZemtTagGetType) TagGetType;
  __typeof__(&ZemtTagGetFlags) TagGetFlags;
  __typeof__(&ZemtTagGetCount) TagGetCount;
  __typeof__(&ZemtTagGetValues) TagGetValues;
  __typeof__(&ZemtTagGetLong) TagGetLong;
  __typeof__(&ZemtTagSetFlags) TagSetFlags;
  __typeof__(&ZemtTagSetCount) TagSetCount;
  __typeof__(&ZemtTagSetValues) TagSetValues;
  __typeof__(&ZemtTagSetLong) TagSetLong;
  __typeof__(&ZemtTagListNew) ListNew;
  __typeof__(&ZemtTagListFree) ListFree;
  __typeof__(&ZemtTagListFind) ListFind;
  __typeof__(&ZemtTagListAdd) ListAdd;
  __typeof__(&ZemtTagListCount) ListCount;
  __typeof__(&ZemtTagListGetAt) ListGetAt;
  __typeof__(&ZemtTagUnicodeGetCount) TagUnicodeGetCount;
  __typeof__(&ZemtFormatCount) FormatCount;
  __typeof__(&ZemtFormatName) FormatName;
  __typeof__(&GetFormatNameProcExW) FormatNameEx;
} engine;

/* The localisation library's functions, filled and checked by use_texts separately from the
   engine's. */
static struct {
  __typeof__(&LocTextLength) Length;
  __typeof__(&LocTextGet) Get;
  __typeof__(&LocTextFind) Find;
  __typeof__(&LocTextFetch) Fetch;
} texts;

/* Pastes the ordinal constant's name together, so ZEMT and ZemtTagNew give
   ZEMT_ORDINAL_ZemtTagNew, and casts the result to the declared type. A missing function is
   reported and left null without stopping, so one run lists all that are missing; callers must
   test for null before they call. */
#define FIND(table, module, field, prefix, name)                                          \
  do {                                                                                    \
    table.field = (__typeof__(&name))entry_by_number(module, prefix##_ORDINAL_##name);    \
    check(table.field != NULL, #name " is found by the number its header gives");        \
  } while (0)

/* Fills `engine` and returns 1 when no field is null, otherwise 0. The other functions here call
   through `engine` without testing its fields, so they may run only after a 1. */
static int find_engine(void *module) {
  FIND(engine, module, TagNew, ZEMT, ZemtTagNew);
  FIND(engine, module, TagFree, ZEMT, ZemtTagFree);
  FIND(engine, module, TagSnapshot, ZEMT, ZemtTagSnapshot);
  FIND(engine, module, TagRollback, ZEMT, ZemtTagRollback);
  FIND(engine, module, TagCommit, ZEMT, ZemtTagCommit);
  FIND(engine, module, TagGetId, ZEMT, ZemtTagGetId);
  FIND(engine, module, TagGetType, ZEMT, ZemtTagGetType);
  FIND(engine, module, TagGetFlags, ZEMT, ZemtTagGetFlags);
  FIND(engine, module, TagGetCount, ZEMT, ZemtTagGetCount);
  FIND(engine, module, TagGetValues, ZEMT, ZemtTagGetValues);
  FIND(engine, module, TagGetLong, ZEMT, ZemtTagGetLong);
  FIND(engine, module, TagSetFlags, ZEMT, ZemtTagSetFlags);
  FIND(engine, module, TagSetCount, ZEMT, ZemtTagSetCount);
  FIND(engine, module, TagSetValues, ZEMT, ZemtTagSetValues);
  FIND(engine, module, TagSetLong, ZEMT, ZemtTagSetLong);
  FIND(engine, module, ListNew, ZEMT, ZemtTagListNew);
  FIND(engine, module, ListFree, ZEMT, ZemtTagListFree);
  FIND(engine, module, ListFind, ZEMT, ZemtTagListFind);
  FIND(engine, module, ListAdd, ZEMT, ZemtTagListAdd);
  FIND(engine, module, ListCount, ZEMT, ZemtTagListCount);
  FIND(engine, module, ListGetAt, ZEMT, ZemtTagListGetAt);
  FIND(engine, module, TagUnicodeGetCount, ZEMT, ZemtTagUnicodeGetCount);
  FIND(engine, module, FormatCount, ZEMT, ZemtFormatCount);
  FIND(engine, module, FormatName, ZEMT, ZemtFormatName);
  FIND(engine, module, FormatNameEx, ZEMT, GetFormatNameProcExW);
  /* Looking the same function up by name and by number must give one address; a shifted number
     would show here. */
  check((void *)engine.TagUnicodeGetCount == entry_by_name(module, "ZemtTagUnicodeGetCount") &&
            (void *)engine.FormatNameEx == entry_by_name(module, "GetFormatNameProcExW"),
        "the tag engine's two named exports are the numbered ones");
  /* Views the struct as an array of function pointers, so a field added to it is covered without a
     change here. A field added without its FIND line stays null and makes this return 0. */
  for (size_t i = 0; i < sizeof engine / sizeof(void (*)(void)); ++i) {
    if (((void (**)(void))(void *)&engine)[i] == NULL) return 0;
  }
  return 1;
}

/* Every tag and list function, each seen doing its own work: a function
 * found under another's number gives other answers. */
static void use_tags(void) {
  /* The checks build on each other: the tag's state after one is the starting point of the next,
     so their order matters. */
  ZemtTagList *list = NULL;
  check(engine.ListNew(&list) == ZEMT_OK && list != NULL, "ZemtTagListNew makes a list");
  ZemtTag *tag = engine.TagNew(700, ZEMT_TYPE_LONG, 0);
  uint32_t word = 0;
  check(tag != NULL && engine.TagGetId(tag, &word) == 0 && word == 700, "ZemtTagGetId");
  check(engine.TagGetType(tag, &word) == 0 && word == ZEMT_TYPE_LONG, "ZemtTagGetType");
  check(engine.TagSetFlags(tag, ZEMT_FLAG_WRITE) == 0 && engine.TagGetFlags(tag, &word) == 0 &&
            word == ZEMT_FLAG_WRITE,
        "ZemtTagSetFlags and ZemtTagGetFlags");
  check(engine.TagSetLong(tag, 42) == 0 && engine.TagGetLong(tag, &word) == 0 && word == 42,
        "ZemtTagSetLong and ZemtTagGetLong");
  const uint32_t more[2] = {7, 8};
  uint32_t values[3] = {0, 0, 0};
  /* The values go in at index 1, after the 42 stored above, so the tag grows from one value to
     three: 42, 7, 8. */
  check(engine.TagSetValues(tag, 1, ZEMT_TYPE_LONG, 2, more) == 0 && engine.TagGetCount(tag, &word) == 0 &&
            word == 3,
        "ZemtTagSetValues grows the tag; ZemtTagGetCount");
  check(engine.TagGetValues(tag, 0, ZEMT_TYPE_LONG, 3, values) == 0 && values[0] == 42 && values[1] == 7 &&
            values[2] == 8,
        "ZemtTagGetValues");
  /* The snapshot is taken at three values and the count then cut to 1, which gives the rollback
     below something to restore: the count must be 3 again. */
  check(engine.TagSnapshot(tag) == 0 && engine.TagSetCount(tag, 1) == 0 && engine.TagGetCount(tag, &word) == 0 &&
            word == 1,
        "ZemtTagSnapshot and ZemtTagSetCount");
  check(engine.TagRollback(tag) == 0 && engine.TagGetCount(tag, &word) == 0 && word == 3, "ZemtTagRollback");
  /* The first commit uses up the snapshot. The second finds none and must answer ZEMT_E_ARG, which
     tells a commit from a function that merely returns 0. */
  check(engine.TagSnapshot(tag) == 0 && engine.TagCommit(tag) == 0 && engine.TagCommit(tag) == ZEMT_E_ARG,
        "ZemtTagCommit");
  check(engine.ListAdd(list, tag) == 0 && engine.ListCount(list) == 1 && engine.ListGetAt(list, 0) == tag &&
            engine.ListFind(list, 700) == tag && engine.ListFind(list, 701) == NULL,
        "ZemtTagListAdd, ZemtTagListCount, ZemtTagListGetAt and ZemtTagListFind");
  /* Once added, the tag is the list's, and freeing it directly must be refused. */
  check(engine.TagFree(tag) == ZEMT_E_ARG, "ZemtTagFree leaves a tag of a list alone");
  /* The count passed with the text is 0, so the engine has to measure the string itself: "four"
     gives 4, without the terminator. */
  ZemtTag *text = engine.TagNew(kTagImageDescription, ZEMT_TYPE_ASCII, 0);
  check(text != NULL && engine.TagSetValues(text, 0, ZEMT_TYPE_ASCII, 0, "four") == 0 &&
            engine.TagUnicodeGetCount(text, &word) == 0 && word == 4,
        "ZemtTagUnicodeGetCount");
  /* This tag was never added to a list, so it is still the caller's to free. */
  check(engine.TagFree(text) == 0, "ZemtTagFree frees a tag of no list");
  check(engine.ListFree(list) == 0, "ZemtTagListFree");
}

/* The driver's entry table, once first_calls has filled it. */
static ZemIFProc table[kSlotCount];

/* One format of one pixel type in one compression, for the format services. */
static const char kNames[] = "Host TIFF\0*.tif\0";
/* Static, so whatever use_formats leaves unset is zero. */
static ZemtFormatEntry format_table[1];

/* Called back by the engine for a descriptor request. ZEM_CALL has to stay: this half is built
   with another default convention, and the engine calls by the one its header names. */
static int32_t ZEM_CALL describe(const ZemtFormatSelection *selection, uintptr_t reserved,
                                 ZemtFormatDescriptor *descriptor) {
  (void)reserved;
  descriptor->count = 1;
  /* 259 is TIFF's Compression tag; its value is the code of the compression selected, here 1. */
  descriptor->pairs[0].id = 259;
  descriptor->pairs[0].value = selection->compressionCode;
  return 0;
}

static void use_formats(void) {
  ZemtFormatEntry *f = &format_table[0];
  /* sizeof counts the literal's own terminator too: "Host TIFF" and its null make 10, "*.tif" and
     its null 6, and the last null brings the block to 17 bytes, closing it with an empty string. */
  f->nameBlockLength = sizeof kNames;
  f->nameBlock = kNames;
  f->formatId = 4242;
  f->imageTypeCount = 1;
  f->imageTypes[0].first = 1;
  f->imageTypes[0].name = "Grey";
  f->imageTypes[0].code = 8;
  f->imageTypes[0].compressionCount = 1;
  f->imageTypes[0].compressions[0].name = "None";
  f->imageTypes[0].compressions[0].code = 1;
  /* Starts at a value the call must replace, so the 0 checked below proves that it was written. */
  uint16_t preferred = 99;
  check(engine.FormatCount(ZEMT_FORMAT_COUNT_FORMATS, 0, &preferred, 1, format_table) == 1 && preferred == 0,
        "ZemtFormatCount counts the formats");
  char name[32];
  uint32_t code = 0;
  /* Returns the length without the terminator, 9 for "Host TIFF", and hands the format's id back
     through `code`. */
  check(engine.FormatName(ZEMT_FORMAT_NAME, 0, name, sizeof name, &code, 1, format_table, describe) == 9 &&
            strcmp(name, "Host TIFF") == 0 && code == 4242,
        "ZemtFormatName names the format");
  ZemtFormatDescriptor descriptor;
  memset(&descriptor, 0, sizeof descriptor);
  /* The value 1 travels from the compression's code in the table, through the selection given to
     describe, into the descriptor. The result of 1 matches the one pair that describe wrote. */
  check(engine.FormatName(ZEMT_FORMAT_DESCRIPTOR, ZEMT_FORMAT_CHOICE(0, 0, 0), &descriptor, sizeof descriptor, &code,
                          1, format_table, describe) == 1 &&
            descriptor.pairs[0].id == 259 && descriptor.pairs[0].value == 1,
        "ZemtFormatName calls the host's describe function");
  uint16_t wide[32];
  /* The room is given in 16-bit units, 32 and not the buffer's 64 bytes. "*.tif" is five units
     long, so the terminator stands at index 5. */
  check(engine.FormatNameEx(ZEMT_FORMAT_PATTERN, 0, wide, 32, &code, 1, format_table, describe, 1) == 5 &&
            wide[0] == '*' && wide[4] == 'f' && wide[5] == 0,
        "GetFormatNameProcExW gives the pattern in UTF-16");
}

/* Looks its functions up and tests them itself, so it does not depend on find_engine's result. */
static void use_texts(void *module) {
  FIND(texts, module, Length, ZEML, LocTextLength);
  FIND(texts, module, Get, ZEML, LocTextGet);
  FIND(texts, module, Find, ZEML, LocTextFind);
  FIND(texts, module, Fetch, ZEML, LocTextFetch);
  if (texts.Length == NULL || texts.Get == NULL || texts.Find == NULL || texts.Fetch == NULL) return;
  char buffer[16];
  uint32_t size = 0;
  check(texts.Length("a key") == 5, "LocTextLength");
  check(texts.Get(buffer, "a key", sizeof buffer) == buffer && strcmp(buffer, "a key") == 0, "LocTextGet");
  /* The size counts the terminator, 6 for "a key", where LocTextLength above gives 5. */
  check(texts.Find("a key", &size) == 0 && size == 6, "LocTextFind: no text of another language, the key's size");
  /* Filled first, so that an empty string afterwards shows that the fetch wrote to the buffer. */
  strcpy(buffer, "x");
  check(texts.Fetch(buffer, 0, sizeof buffer) == buffer && buffer[0] == '\0', "LocTextFetch of no reference");
}

/* Needs both `engine` and `table` filled: the driver hands out tag lists, and the engine's
   functions read and change them. The casts give the table's generic entries the types, and so the
   conventions, of the driver's header. */
static void read_document(const char *path) {
  ZemTiffNewFn new_doc = (ZemTiffNewFn)table[kSlotNew];
  ZemTiffDocFn free_doc = (ZemTiffDocFn)table[kSlotFree];
  ZemTiffDocFn open_doc = (ZemTiffDocFn)table[kSlotDocOpen];
  ZemTiffDocFn page_count = (ZemTiffDocFn)table[kSlotDocPageCount];
  ZemTiffDocTagsFn doc_tags = (ZemTiffDocTagsFn)table[kSlotDocTags];
  ZemTiffPageOpenFn page_open = (ZemTiffPageOpenFn)table[kSlotPageOpen];
  ZemTiffPageFn page_close = (ZemTiffPageFn)table[kSlotPageClose];
  ZemTiffPageTagsFn page_tags = (ZemTiffPageTagsFn)table[kSlotPageTags];
  ZemTiffPageReadFn page_read = (ZemTiffPageReadFn)table[kSlotPageRead];
  TiffDoc *doc = NULL;
  check(new_doc(&doc) == 0 && doc != NULL, "ZemTiffNew through the table");
  if (doc == NULL) return;
  ZemtTagList *props = doc_tags(doc);
  ZemtTag *path_tag = engine.ListFind(props, kPropPath);
  ZemtTag *flags_tag = engine.ListFind(props, kPropOpenFlags);
  /* The path and flags are set on the document's own property tags, and must be there before
     open_doc, which is passed nothing but the document. */
  check(path_tag != NULL && engine.TagSetValues(path_tag, 0, ZEMT_TYPE_ASCII, 0, path) == 0 && flags_tag != NULL &&
            engine.TagSetLong(flags_tag, 0) == 0,
        "the document's path and read-only open through the tag engine");
  check(open_doc(doc) == 0, "the sample document opens");
  check(page_count(doc) == 3, "the sample document has three pages");
  static const uint32_t kWidths[3] = {64, 128, 40};
  static const uint32_t kDataBytes[3] = {3072, 1024, 400};
  /* Pages are numbered from 1, the arrays of expected values from 0. */
  for (int32_t number = 1; number <= 3; ++number) {
    char what[96];
    TiffPage *page = NULL;
    /* A page that does not open is reported and skipped, so the remaining pages are still checked. */
    if (page_open(doc, &page, number, kPageModeRead) != 0 || page == NULL) {
      snprintf(what, sizeof what, "page %d opens", (int)number);
      check(0, what);
      continue;
    }
    ZemtTagList *tags = page_tags(page);
    uint32_t width = 0;
    snprintf(what, sizeof what, "page %d is %u wide", (int)number, (unsigned)kWidths[number - 1]);
    check(engine.TagGetLong(engine.ListFind(tags, kTagImageWidth), &width) == 0 && width == kWidths[number - 1], what);
    uint32_t total = 0;
    uint8_t buffer[700];
    /* Reads until a negative result; a 0 does not end the loop. The buffer is smaller than the
       first two pages' data, so those take several reads: 3072 bytes need at least five of 700.
       End and failure both stop the loop, and the total below tells a page cut short from a whole
       one. */
    for (int32_t got; (got = page_read(page, buffer, sizeof buffer)) >= 0;) total += (uint32_t)got;
    snprintf(what, sizeof what, "page %d delivers its %u data bytes", (int)number, (unsigned)kDataBytes[number - 1]);
    check(total == kDataBytes[number - 1], what);
    check(page_close(page) == 0, "the page closes");
  }
  /* Comes last, after each opened page has been closed. */
  free_doc(doc);
}


/* Has to run before use_the_suite, which relies on the table filled here. */
void __cdecl first_calls(void *driver) {
  ZemIFSetupExFn setup = (ZemIFSetupExFn)entry_by_name(driver, "ZemIFSetupEx");
  ZemTiffErrorTextFn error_text = (ZemTiffErrorTextFn)entry_by_name(driver, "ZemTiffErrorText");
  check(setup != NULL && error_text != NULL, "the driver's entries by name");
  if (setup == NULL || error_text == NULL) return;
  uint32_t version = 0;
  /* The slot count tells the driver how much room the table has. If setup fails, the static table
     may still hold nulls. */
  check(setup(&version, table, kSlotCount) == 0 && version == kZemInterfaceVersion, "ZemIFSetupEx");
  check(strcmp(error_text(kErrNoSuchPage), "no such page") == 0, "ZemTiffErrorText");
  char name[64];
  check(((ZemTiffGetNameFn)table[kSlotGetName])(name) == 0 && strstr(name, "TIFF") != NULL,
        "ZemTiffGetName: the driver's own text, through the localisation library");
  /* This call brings in the tag engine as the one before it brings in the localisation library.
     host.c looks for both modules right after this function returns, so neither call can be
     dropped. */
  uint16_t preferred = 0;
  check(((ZemTiffGetFormatCountFn)table[kSlotGetFormatCount])(ZEMT_FORMAT_COUNT_FORMATS, 0, &preferred) > 0,
        "ZemTiffGetFormatCount: the driver's formats, through the tag engine");
}

/* Tags and formats go first and the document last, so a fault in the engine shows in its own
   checks before it can confuse the reading. The texts are checked even when the engine is
   incomplete. */
void __cdecl use_the_suite(void *engine_module, void *localisation, const char *document) {
  if (find_engine(engine_module)) {
    use_tags();
    use_formats();
    if (table[kSlotNew] != NULL) read_document(document);
  }
  use_texts(localisation);
}
