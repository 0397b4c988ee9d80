-- The sample catalogue, in readable form. Every name here is invented.
-- Rebuild data/catalog.db with: make sample-data (build/catalog_sample data/sample-catalog.sql data/catalog.db)

INSERT OR REPLACE INTO meta(key, value) VALUES ('db_version', '1');

INSERT INTO brands(id, name) VALUES
    (1, 'AQUILO'),
    (2, 'FERRUM'),
    (3, 'NORDAX'),
    (4, 'VELTRA');

INSERT INTO vehicles(id, name, make, category) VALUES
    (1, 'LUMA 1.0 08/12', 'BRAVIK', 'LEVE'),
    (2, 'LUMA 1.6 13/17', 'BRAVIK', 'LEVE'),
    (3, 'TREVO 1.4 2010/2014', 'BRAVIK', 'LEVE'),
    (4, 'TREVO 2.0 19/.', 'BRAVIK', 'LEVE'),
    (5, 'ZENTA 1.0 16V 12/ATUAL', 'SOLTERRA', 'LEVE'),
    (6, 'ZENTA 1.8 95/05', 'SOLTERRA', 'LEVE'),
    (7, 'KALPA 1.3 20/23', 'SOLTERRA', 'LEVE'),
    (8, 'MIRU 1.0 08/10', 'VANTIQ', 'LEVE'),
    (9, 'MIRU 1.4 11/15', 'VANTIQ', 'LEVE'),
    (10, 'ORBE 2.8 TURBO 2018/hoje', 'VANTIQ', 'UTILITARIO'),
    (11, 'PRAXI 1.6 2015/2019', 'ORLANI', 'LEVE'),
    (12, 'NEVA 1.0 99/03', 'ORLANI', 'LEVE'),
    (13, 'ASTRUM 5.9 DIESEL 10/.', 'ORLANI', 'PESADO');

INSERT INTO products(id, brand_id, code, description, application, details, oem, similar, pgroup, ean_gtin,
                     altura, largura, comprimento) VALUES
    (1, 3, 'ND-1007', 'FILTRO DE OLEO', 'KALPA 1.3 20/23', 'Rosca M20x1,5; com valvula anti-retorno', '22474-E17', 'TR149, OR-9779', 'FILTROS', '7898301661318', '29 cm', '5 cm', '54 cm'),
    (2, 1, 'AQ-1014', 'FILTRO DE AR', 'LUMA 1.0 08/12; KALPA 1.3 20/23; ORBE 2.8 TURBO 2018/hoje; NEVA 1.0 99/03', 'Elemento em papel plissado', '47529-B79', 'KX326, OR-3181', 'FILTROS', '7891948219935', '8 cm', '37 cm', '47 cm'),
    (3, 4, 'VT-1021', 'FILTRO DE AR', NULL, 'Elemento em papel plissado', '73796-E64', 'TR161, ZN-4374', 'FILTROS', '7895797543231', '38 cm', '21 cm', '35 cm'),
    (4, 4, 'VT-1028', 'FILTRO DE COMBUSTIVEL', 'LUMA 1.6 13/17; ZENTA 1.0 16V 12/ATUAL; ORBE 2.8 TURBO 2018/hoje', 'Para motores flex', '53255-D63', 'KX624, PL-3702', 'FILTROS', '7890189555979', '31 cm', '6 cm', '55 cm'),
    (5, 2, 'FE-1035', 'FILTRO DE COMBUSTIVEL', NULL, 'Para motores flex', '17848-F49', 'MB585, ZN-2064', 'FILTROS', '7899746507529', '9 cm', '33 cm', '5 cm'),
    (6, 2, 'FE-1042', 'FILTRO DE CABINE', 'TREVO 1.4 2010/2014; NEVA 1.0 99/03', 'Com carvao ativado', '20270-D61', 'KX507, PL-9134', 'FILTROS', '7898426846563', '11 cm', '7 cm', '13 cm'),
    (7, 2, 'FE-1049', 'PASTILHA DE FREIO DIANTEIRA', 'LUMA 1.0 08/12', 'Jogo com 4 pecas, com sensor de desgaste', '43388-A28', 'MB951, ZN-3987', 'FREIOS', '7896859952890', '31 cm', '37 cm', '27 cm'),
    (8, 1, 'AQ-1056', 'PASTILHA DE FREIO DIANTEIRA', 'LUMA 1.6 13/17; KALPA 1.3 20/23; ASTRUM 5.9 DIESEL 10/.', 'Jogo com 4 pecas, com sensor de desgaste', '34168-B66', 'MB749, PL-2019', 'FREIOS', '7892159010928', '8 cm', '25 cm', '41 cm'),
    (9, 1, 'AQ-1063', 'DISCO DE FREIO VENTILADO', NULL, 'Par; diametro 256 mm', '91358-C87', 'KX728, PL-3433', 'FREIOS', '7895711777741', '11 cm', '8 cm', '49 cm'),
    (10, 4, 'VT-1070', 'DISCO DE FREIO VENTILADO', 'ZENTA 1.0 16V 12/ATUAL; NEVA 1.0 99/03', 'Par; diametro 256 mm', '76123-B77', 'MB948, ZN-3645', 'FREIOS', '7895280841485', '12 cm', '24 cm', '51 cm'),
    (11, 2, 'FE-1077', 'LONA DE FREIO TRASEIRA', 'TREVO 2.0 19/.; ZENTA 1.8 95/05; MIRU 1.4 11/15; ASTRUM 5.9 DIESEL 10/.', 'Jogo para um eixo', '61857-G39', 'TR930, OR-4922', 'FREIOS', '7893875004743', '40 cm', '24 cm', '30 cm'),
    (12, 3, 'ND-1084', 'BOMBA D AGUA', NULL, 'Com junta e parafusos', '35445-B71', 'KX204, OR-8701', 'ARREFECIMENTO', '7899907511637', '13 cm', '29 cm', '52 cm'),
    (13, 2, 'FE-1091', 'BOMBA D AGUA', 'LUMA 1.6 13/17; NEVA 1.0 99/03', 'Com junta e parafusos', '30274-B13', 'MB574, PL-2391', 'ARREFECIMENTO', '7892972997528', '37 cm', '10 cm', '3 cm'),
    (14, 1, 'AQ-1098', 'VALVULA TERMOSTATICA', NULL, 'Abertura a 87 graus', '34945-G37', 'TR867, OR-8107', 'ARREFECIMENTO', '7890434839548', '28 cm', '10 cm', '5 cm'),
    (15, 3, 'ND-1105', 'VALVULA TERMOSTATICA', 'MIRU 1.0 08/10; PRAXI 1.6 2015/2019', 'Abertura a 87 graus', '74233-E29', 'TR934, ZN-7891', 'ARREFECIMENTO', '7898807290222', '32 cm', '9 cm', '37 cm'),
    (16, 1, 'AQ-1112', 'RESERVATORIO DE EXPANSAO', 'MIRU 1.4 11/15; PRAXI 1.6 2015/2019', 'Com tampa', '81158-B34', 'TR668, PL-2738', 'ARREFECIMENTO', '7894018780175', '34 cm', '40 cm', '34 cm'),
    (17, 2, 'FE-1119', 'JUNTA DO CABECOTE', 'MIRU 1.0 08/10; MIRU 1.4 11/15', 'Multilaminada em aco', '41815-E43', 'TR926, PL-9319', 'MOTOR', '7898372616751', '17 cm', '29 cm', '6 cm'),
    (18, 3, 'ND-1126', 'JUNTA DO CABECOTE', NULL, 'Multilaminada em aco', '29833-F94', 'KX785, PL-3004', 'MOTOR', '7895242731672', '16 cm', '12 cm', '47 cm'),
    (19, 4, 'VT-1133', 'CORREIA DENTADA', 'TREVO 2.0 19/.; ZENTA 1.8 95/05; KALPA 1.3 20/23', '137 dentes', '12446-E68', 'MB426, OR-6995', 'MOTOR', '7897065894811', '16 cm', '8 cm', '7 cm'),
    (20, 3, 'ND-1140', 'CORREIA DENTADA', 'LUMA 1.0 08/12; ZENTA 1.0 16V 12/ATUAL', '137 dentes', '96938-C61', 'KX376, OR-7918', 'MOTOR', '7892889751402', '29 cm', '6 cm', '19 cm'),
    (21, 1, 'AQ-1147', 'TENSOR DA CORREIA', NULL, 'Com rolamento', '18370-G25', 'MB185, ZN-4643', 'MOTOR', '7897058649208', '17 cm', '9 cm', '12 cm'),
    (22, 3, 'ND-1154', 'VELA DE IGNICAO', 'TREVO 2.0 19/.', 'Eletrodo de iridio', '36396-D74', 'MB743, PL-9701', 'IGNICAO', '7892450400088', '14 cm', '34 cm', '32 cm'),
    (23, 1, 'AQ-1161', 'VELA DE IGNICAO', 'MIRU 1.0 08/10', 'Eletrodo de iridio', '94606-E60', 'KX774, ZN-8080', 'IGNICAO', '7898433532650', '10 cm', '2 cm', '6 cm'),
    (24, 3, 'ND-1168', 'BOBINA DE IGNICAO', 'LUMA 1.0 08/12', 'Conector de 4 vias', '95388-E41', 'KX781, PL-9289', 'IGNICAO', '7894072247045', '23 cm', '37 cm', '22 cm'),
    (25, 2, 'FE-1175', 'BOBINA DE IGNICAO', 'LUMA 1.0 08/12', 'Conector de 4 vias', '10443-D20', 'MB323, PL-3997', 'IGNICAO', '7897483380141', '11 cm', '27 cm', '39 cm'),
    (26, 1, 'AQ-1182', 'CABO DE VELA', 'LUMA 1.0 08/12; ZENTA 1.0 16V 12/ATUAL; NEVA 1.0 99/03', 'Jogo com 4 cabos', '29773-F86', 'TR338, OR-9670', 'IGNICAO', '7896572492086', '34 cm', '10 cm', '60 cm'),
    (27, 1, 'AQ-1189', 'AMORTECEDOR DIANTEIRO', NULL, 'Pressurizado a gas', '20131-A27', 'TR917, ZN-4767', 'SUSPENSAO', '7895167800837', '18 cm', '2 cm', '31 cm'),
    (28, 3, 'ND-1196', 'AMORTECEDOR DIANTEIRO', NULL, 'Pressurizado a gas', '94638-A70', 'TR615, ZN-2506', 'SUSPENSAO', '7894143337761', '32 cm', '20 cm', '51 cm'),
    (29, 1, 'AQ-1203', 'PIVO DE SUSPENSAO', 'LUMA 1.6 13/17', 'Lado direito ou esquerdo', '93861-F48', 'TR250, PL-5160', 'SUSPENSAO', '7899920707413', '33 cm', '20 cm', '47 cm'),
    (30, 3, 'ND-1210', 'PIVO DE SUSPENSAO', 'ZENTA 1.0 16V 12/ATUAL; MIRU 1.0 08/10; PRAXI 1.6 2015/2019; NEVA 1.0 99/03', 'Lado direito ou esquerdo', '20584-A47', 'KX662, OR-6106', 'SUSPENSAO', '7897187463319', '7 cm', '11 cm', '49 cm'),
    (31, 3, 'ND-1217', 'BIELETA DA BARRA ESTABILIZADORA', 'TREVO 1.4 2010/2014; ORBE 2.8 TURBO 2018/hoje', 'Com porcas autotravantes', '56336-D72', 'TR620, PL-2846', 'SUSPENSAO', '7896020776426', '24 cm', '26 cm', '22 cm'),
    (32, 1, 'AQ-1224', 'SENSOR DE OXIGENIO', NULL, 'Pre-catalisador, 4 fios', '25300-F11', 'MB868, PL-7525', 'SENSORES', '7894451669156', '19 cm', '5 cm', '19 cm'),
    (33, 2, 'FE-1231', 'SENSOR DE OXIGENIO', NULL, 'Pre-catalisador, 4 fios', '91252-B44', 'KX954, ZN-5679', 'SENSORES', '7896853560688', '15 cm', '7 cm', '5 cm'),
    (34, 4, 'VT-1238', 'SENSOR DE ROTACAO', 'TREVO 1.4 2010/2014; ZENTA 1.0 16V 12/ATUAL; PRAXI 1.6 2015/2019; ASTRUM 5.9 DIESEL 10/.', 'Indutivo', '31583-D53', 'MB150, ZN-3085', 'SENSORES', '7894444634786', '9 cm', '12 cm', '43 cm'),
    (35, 2, 'FE-1245', 'SENSOR DE ROTACAO', 'LUMA 1.6 13/17', 'Indutivo', '67440-G67', 'KX612, PL-4604', 'SENSORES', '7896283312581', '22 cm', '17 cm', '25 cm'),
    (36, 3, 'ND-1252', 'SENSOR DE TEMPERATURA', NULL, 'Rosca M12', '59523-F77', 'TR306, OR-7763', 'SENSORES', '7893645074952', '34 cm', '35 cm', '42 cm');

INSERT INTO product_vehicles(product_id, vehicle_id) VALUES
    (1, 7), (2, 1), (2, 7), (2, 10), (2, 12), (4, 2), (4, 5), (4, 10),
    (6, 3), (6, 12), (7, 1), (8, 2), (8, 7), (8, 13), (10, 5), (10, 12),
    (11, 4), (11, 6), (11, 9), (11, 13), (13, 2), (13, 12), (15, 8), (15, 11),
    (16, 9), (16, 11), (17, 8), (17, 9), (19, 4), (19, 6), (19, 7), (20, 1),
    (20, 5), (22, 4), (23, 8), (24, 1), (25, 1), (26, 1), (26, 5), (26, 12),
    (29, 2), (30, 5), (30, 8), (30, 11), (30, 12), (31, 3), (31, 10), (34, 3),
    (34, 5), (34, 11), (34, 13), (35, 2);
