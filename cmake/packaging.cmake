# Installation and packaging rules.
install(TARGETS quorvendaliska RUNTIME DESTINATION bin)
