# Puts the engine (the emscripten output, wasm inlined) into the page's
# template, in a script element the browser does not run: the page makes its
# worker from that text. Run with -DTEMPLATE= -DENGINE= -DVERSION= -DOUTPUT=.
file(READ ${TEMPLATE} page)
file(READ ${ENGINE} engine)
string(FIND "${engine}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "the engine holds \"</script\", which would end its element early")
endif()
string(REPLACE "@QV_VERSION@" "${VERSION}" page "${page}")
string(FIND "${page}" "@QV_ENGINE@" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "no @QV_ENGINE@ in ${TEMPLATE}")
endif()
string(REPLACE "@QV_ENGINE@" "${engine}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
